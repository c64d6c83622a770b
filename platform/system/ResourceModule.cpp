#include "ResourceModule.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

#include "SystemInfo.h"

namespace fs = std::filesystem;

namespace {

// The dynamic loader serialises loading and unloading on its own; doing it
// under a lock of ours as well keeps ThreadSanitizer, which cannot see the
// loader's lock, from taking its bookkeeping for a race when runs on several
// threads load the module at once. A run loads it once, so the lock costs nothing.
std::mutex g_loaderLock;

} // namespace

std::string ResourceDataSymbol(int type, int id)
{
    return "LumettaResource_" + std::to_string(type) + "_" + std::to_string(id);
}

std::string ResourceSizeSymbol(int type, int id)
{
    return "LumettaResourceSize_" + std::to_string(type) + "_" + std::to_string(id);
}

TResourceModule::TResourceModule(const std::string& name) : TResourceModule(name, ProgramFolder()) {}

TResourceModule::TResourceModule(const std::string& name, const fs::path& folder)
{
    std::error_code ec;
    const fs::path local = folder.empty() ? fs::path() : folder / name;
    // A name without a slash makes dlopen search the loader's path list, which
    // never includes the program folder; a path with one loads that file only.
    const std::string target = !local.empty() && fs::is_regular_file(local, ec) ? local.string() : name;
    std::lock_guard<std::mutex> guard(g_loaderLock);
    dlerror();
    m_handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        m_error = reason ? reason : "cannot load " + target;
    }
}

TResourceModule::~TResourceModule()
{
    Unload();
}

TResourceModule::TResourceModule(TResourceModule&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_error(std::move(other.m_error))
{
}

TResourceModule& TResourceModule::operator=(TResourceModule&& other) noexcept
{
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
        m_error = std::move(other.m_error);
    }
    return *this;
}

void TResourceModule::Unload() noexcept
{
    if (m_handle) {
        std::lock_guard<std::mutex> guard(g_loaderLock);
        dlclose(m_handle);
        m_handle = nullptr;
    }
}

std::optional<std::span<const std::uint8_t>> TResourceModule::FindResource(int type, int id) const
{
    if (!m_handle)
        return std::nullopt;
    const void* data = dlsym(m_handle, ResourceDataSymbol(type, id).c_str());
    const void* size = dlsym(m_handle, ResourceSizeSymbol(type, id).c_str());
    if (!data || !size)
        return std::nullopt;
    const std::uint64_t count = *static_cast<const std::uint64_t*>(size);
    return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), std::size_t(count));
}
