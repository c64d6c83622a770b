// A client for the class list tests, run from a program folder of its own:
// creates the test server's object and prints the path of the library that
// made it, or the error message and exit code 1.

#include <cstdio>

#include "ComServer.h"
#include "TestServer.h"

int main()
{
    TComPtr<ITestCounter> counter;
    const HRESULT hr = CoCreateInstance(CLSID_TestCounter, nullptr, IID_ITestCounter, counter.Receive());
    if (Failed(hr)) {
        std::fprintf(stderr, "%s\n", ErrorMessage(hr).c_str());
        return 1;
    }
    // The object's table of virtual functions lies in the library that made it.
    std::printf("%s\n", ModulePathOf(*reinterpret_cast<void**>(counter.Get())).c_str());
    return 0;
}
