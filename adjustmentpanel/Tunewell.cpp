// The exports of the adjustment panel's library: its class factory, whether
// it may be unloaded, and its registration.

#include "ComServer.h"
#include "Tunewell_TLB.h"
#include "uAdjustmentPanel.h"

namespace {

// A single registration record is used by both DllRegisterServer and DllUnregisterServer. The keys
// that are removed are therefore exactly the ones that were written: the class, its ProgID and the
// type library under version "1.0".
const TClassRegistration Registration{CLASS_AdjustmentPanel, AdjustmentPanelDescription, AdjustmentPanelProgID,
                                      LIBID_Tunewell,        TunewellLibraryHelp,        "1.0"};
const TControlRegistration ControlRegistration{AdjustmentPanelThreadingModel, AdjustmentPanelMiscStatus,
                                               AdjustmentPanelToolboxBitmap};

} // namespace

COM_SERVER_EXPORT HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object)
{
    // The factory template fixes TAdjustmentPanel as the class it makes. The clsid the caller
    // asked for is passed along with CLASS_AdjustmentPanel so the helper can compare them.
    return GetClassObjectOf<TControlClassFactory<TAdjustmentPanel>>(CLASS_AdjustmentPanel, clsid, iid, object);
}

COM_SERVER_EXPORT HRESULT DllCanUnloadNow()
{
    return ControlServerCanUnloadNow();
}

COM_SERVER_EXPORT HRESULT DllRegisterServer()
{
    // The library's path is taken from the address of this exported function, so InprocServer32
    // names the file that is actually loaded. The registration test expects the canonical form of
    // that path.
    return RegisterControlEntries(Registration, ControlRegistration,
                                  ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
}

COM_SERVER_EXPORT HRESULT DllUnregisterServer()
{
    return UnregisterClassEntries(Registration);
}
