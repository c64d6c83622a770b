// The exports of the engine library: its class factory, whether it may be
// unloaded, and its registration.

#include <cstdint>

#include "ComServer.h"
#include "Pixelforge_TLB.h"
#include "uImageCleaner.h"

namespace {

const TClassRegistration Registration{CLASS_ImageCleaner, ImageCleanerDescription, ImageCleanerProgID,
                                      LIBID_Pixelforge, PixelforgeLibraryHelp, "1.0"};

} // namespace

// The library's version resource (type 16, id 1, as ResourceModule.h names
// resources): the version it was built as, for a host to show which engine it
// loaded.
COM_SERVER_EXPORT const char LumettaResource_16_1[] = LUMETTA_VERSION;
COM_SERVER_EXPORT const std::uint64_t LumettaResourceSize_16_1 = sizeof(LumettaResource_16_1) - 1;

COM_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    return GetClassObjectOf<TClassFactory<TImageCleaner>>(CLASS_ImageCleaner, clsid, iid, object);
}

// Never while an object lives or a forgotten run still works.
COM_SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    ReclaimForgottenRuns();
    return ServerCanUnloadNow();
}

COM_SERVER_EXPORT HRESULT DllRegisterServer()
{
    return RegisterClassEntries(Registration, ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_SERVER_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterClassEntries(Registration);
}
