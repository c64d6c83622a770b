// A library whose only export is a plain C function returning 42.
extern "C" __attribute__((visibility("default"))) int NotAServerFunction() { return 42; }
