/*
 * Gives a class-library style registry object over the shared TStore of one file. An object holds
 * a hive and, once OpenKey succeeds, the open key's path as the names are stored, never a pointer
 * into the tree. Each call therefore looks the key up again in the current contents. Reads go
 * through TStore::Read, and every write goes through TStore::Change as an edit run under the file
 * lock. Each public call clears LastError at the start and leaves the reason there on failure.
 */
#include "Registry.h"

#include "FileUtils.h"
#include "RegFile.h"
#include "RegStore.h"
#include "SystemInfo.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t TypeString = static_cast<std::uint32_t>(TRegDataType::String);
constexpr std::uint32_t TypeExpandString = static_cast<std::uint32_t>(TRegDataType::ExpandString);
constexpr std::uint32_t TypeBinary = static_cast<std::uint32_t>(TRegDataType::Binary);
constexpr std::uint32_t TypeDWord = static_cast<std::uint32_t>(TRegDataType::DWord);

// A name may hold anything but a line break or another control character
// (tab aside): the file is line based.
bool IsValidName(std::string_view name)
{
    // Checks bytes only: DEL and UTF-8 sequences are allowed.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return false;
    }
    return true;
}

// Splits "\A\B" or "A\B" into its key names; empty for the hive itself.
bool SplitPath(std::string_view path, std::vector<std::string>& names, std::string& error)
{
    // Examples: "\A\B" and "A\B" give {"A","B"}; "" and "\" give {}. "A\\B", "\\A" and "A\" fail,
    // the last because the slash is the final character.
    names.clear();
    const std::string_view whole = path;
    if (path.starts_with('\\'))
        path.remove_prefix(1);
    while (!path.empty()) {
        const std::size_t slash = path.find('\\');
        const std::string_view name = path.substr(0, slash);
        if (name.empty() || !IsValidName(name) || slash + 1 == path.size()) {
            error = "Invalid key path \"" + std::string(whole)
                + "\": empty key names and control characters are not allowed.";
            return false;
        }
        names.emplace_back(name);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return true;
}

// Follows names from the hive; null when a key is missing. Collects the stored
// spelling of each name when spelled is given.
const TRegKey* FindKey(const TRegTree& tree, THive hive, const std::vector<std::string>& names,
                       std::vector<std::string>* spelled = nullptr)
{
    // An empty names list yields the hive itself, so every caller can treat the hive as a key.
    const TRegKey* key = &tree.Hives[static_cast<std::size_t>(hive)];
    for (const std::string& name : names) {
        key = FindSubKey(*key, name);
        if (!key)
            return nullptr;
        if (spelled)
            spelled->push_back(key->Name);
    }
    return key;
}

TRegKey* FindKey(TRegTree& tree, THive hive, const std::vector<std::string>& names)
{
    // Casting away const is sound here because the tree itself was passed non-const.
    return const_cast<TRegKey*>(FindKey(static_cast<const TRegTree&>(tree), hive, names));
}

std::string FullName(THive hive, const std::vector<std::string>& names)
{
    // Example: CurrentUser with {"A","B"} gives "HKEY_CURRENT_USER\A\B".
    std::string out(RegHiveName(static_cast<std::size_t>(hive)));
    for (const std::string& name : names)
        out += "\\" + name;
    return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> DWordBytes(std::uint32_t value)
{
    // Little-endian: 0x12345678 becomes 78 56 34 12.
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t DWordOf(const std::vector<std::uint8_t>& data)
{
    // Expects exactly four bytes; ReadDWord checks the size before calling.
    return data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

} // namespace

struct TRegistry::TImpl {
    THive Root;
    std::shared_ptr<TStore> Store;
    bool KeyOpen = false;
    bool ReadOnly = false;
    // Empty while the hive itself is open.
    std::vector<std::string> Path; // stored spelling of the open key's names
    std::string LastError;

    std::string OpenKeyName() const { return FullName(Root, Path); }

    bool Read(const std::function<void(const TRegTree&)>& read)
    {
        return Store->Read(read, LastError);
    }

    bool Change(const std::function<TEdit(TRegTree&, std::string&)>& edit)
    {
        return Store->Change(edit, LastError);
    }

    // The names of the open key's subkeys or values (items: &TRegKey::SubKeys
    // or &TRegKey::Values), as stored; none when no key is open.
    template <typename TItem>
    std::vector<std::string> NamesInOpenKey(std::vector<TItem> TRegKey::*items)
    {
        LastError.clear();
        std::vector<std::string> names;
        // A failed read leaves the reason in LastError and returns an empty list, the same as a
        // key with no items.
        if (!KeyOpen)
            return names;
        Read([&](const TRegTree& tree) {
            if (const TRegKey* key = FindKey(tree, Root, Path)) {
                for (const TItem& item : key->*items)
                    names.push_back(item.Name);
            }
        });
        return names;
    }

    bool Open(std::string_view path, bool canCreate, bool readOnly)
    {
        // As with the class library's object, a key that cannot be opened
        // leaves the one open before open.
        LastError.clear();
        std::vector<std::string> names;
        if (!SplitPath(path, names, LastError))
            return false;
        std::vector<std::string> spelled;
        bool exists = false;
        // A key that exists is opened with this read alone, so opening it never creates the folder
        // or lock file.
        if (!Read([&](const TRegTree& tree) { exists = FindKey(tree, Root, names, &spelled) != nullptr; }))
            return false;
        if (!exists && !canCreate) {
            LastError = "The key \"" + FullName(Root, names) + "\" does not exist.";
            return false;
        }
        if (!exists) {
            // The lookup is done again under the lock, since another process may have created some
            // of the keys. If all of them exist by now, the edit reports Unchanged and nothing is
            // written.
            const bool created = Change([&](TRegTree& tree, std::string&) {
                // Read may already have pushed the spellings of the keys it found.
                spelled.clear();
                TRegKey* key = &tree.Hives[static_cast<std::size_t>(Root)];
                TEdit result = TEdit::Unchanged;
                for (const std::string& name : names) {
                    TRegKey* sub = FindSubKey(*key, name);
                    if (!sub) {
                        // Appended, which keeps subkeys in creation order; the new key is named as
                        // given. Pushing into key->SubKeys can move its elements, so sub is taken
                        // only afterwards.
                        key->SubKeys.push_back(TRegKey{name, {}, {}});
                        sub = &key->SubKeys.back();
                        result = TEdit::Changed;
                    }
                    spelled.push_back(sub->Name);
                    key = sub;
                }
                return result;
            });
            if (!created)
                return false;
        }
        KeyOpen = true;
        ReadOnly = readOnly;
        Path = std::move(spelled);
        return true;
    }

    // Finds the open value name in the current contents and lets take() judge
    // its type; take() returns false for a wrong type.
    template <class T>
    TRegResult<T> ReadValue(std::string_view name, const char* typeName,
                            const std::function<bool(const TRegValue&, T&)>& take)
    {
        LastError.clear();
        TRegResult<T> result;
        if (!KeyOpen) {
            LastError = "No key is open.";
            return result;
        }
        const bool read = Read([&](const TRegTree& tree) {
            const TRegKey* key = FindKey(tree, Root, Path);
            const TRegValue* value = key ? FindValue(*key, name) : nullptr;
            const std::string what = "The value \"" + std::string(name) + "\" of key \"" + OpenKeyName() + "\"";
            if (!value) {
                LastError = what + " does not exist.";
            } else if (take(*value, result.Value)) {
                result.Status = TRegStatus::Ok;
            } else {
                result.Status = TRegStatus::WrongType;
                LastError = what + " is not " + typeName + ".";
            }
        });
        if (!read)
            result.Status = TRegStatus::Failed;
        return result;
    }

    // Checks that the open key may be written, then saves an edit of it.
    bool EditOpenKey(std::string_view valueName, const std::function<TEdit(TRegKey&, std::string&)>& edit)
    {
        LastError.clear();
        if (!KeyOpen) {
            LastError = "No key is open.";
            return false;
        }
        // These checks run before Change, so a refused write never creates the folder or lock
        // file.
        if (ReadOnly) {
            LastError = "Cannot change \"" + OpenKeyName() + "\": key opened read-only.";
            return false;
        }
        if (!IsValidName(valueName)) {
            LastError = "Invalid value name \"" + std::string(valueName) + "\": control characters are not allowed.";
            return false;
        }
        return Change([&](TRegTree& tree, std::string& error) {
            TRegKey* key = FindKey(tree, Root, Path);
            if (!key) {
                // As in Windows, a key deleted while open is not brought back.
                error = "The key \"" + OpenKeyName() + "\" was deleted after it was opened.";
                return TEdit::Refused;
            }
            return edit(*key, error);
        });
    }

    bool WriteValue(std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data)
    {
        return EditOpenKey(name, [&](TRegKey& key, std::string&) {
            TRegValue* value = FindValue(key, name);
            // The same type and bytes count as no change, so the file is not rewritten.
            if (value && value->Type == type && value->Data == data)
                return TEdit::Unchanged;
            if (value) {
                value->Type = type;
                value->Data = std::move(data);
            } else {
                // A new value is appended, keeping creation order; an existing one keeps its
                // stored name.
                key.Values.push_back(TRegValue{std::string(name), type, std::move(data)});
            }
            return TEdit::Changed;
        });
    }
};

TRegistry::TRegistry(THive root) : TRegistry(root, StoreFileName())
{
}

TRegistry::TRegistry(THive root, const std::string& storeFile) : m_impl(std::make_unique<TImpl>())
{
    m_impl->Root = root;
    m_impl->Store = StoreFor(storeFile);
}

TRegistry::~TRegistry() = default;

THive TRegistry::RootKey() const
{
    return m_impl->Root;
}

void TRegistry::SetRootKey(THive root)
{
    // The open key's path belongs to the previous hive.
    CloseKey();
    m_impl->Root = root;
}

bool TRegistry::OpenKey(std::string_view path, bool canCreate)
{
    return m_impl->Open(path, canCreate, false);
}

bool TRegistry::OpenKeyReadOnly(std::string_view path)
{
    return m_impl->Open(path, false, true);
}

void TRegistry::CloseKey()
{
    m_impl->KeyOpen = false;
    m_impl->ReadOnly = false;
    m_impl->Path.clear();
}

bool TRegistry::HasOpenKey() const
{
    return m_impl->KeyOpen;
}

std::string TRegistry::CurrentPath() const
{
    std::string out;
    // Joined without a leading backslash; an empty string means the hive or no open key.
    for (const std::string& name : m_impl->Path)
        out += (out.empty() ? "" : "\\") + name;
    return out;
}

bool TRegistry::KeyExists(std::string_view path)
{
    m_impl->LastError.clear();
    std::vector<std::string> names;
    if (!SplitPath(path, names, m_impl->LastError))
        return false;
    bool exists = false;
    // An empty path names the hive, which always exists. A failed read gives false with the reason
    // in LastError.
    m_impl->Read([&](const TRegTree& tree) { exists = FindKey(tree, m_impl->Root, names) != nullptr; });
    return exists;
}

bool TRegistry::DeleteKey(std::string_view path)
{
    TImpl& impl = *m_impl;
    impl.LastError.clear();
    std::vector<std::string> names;
    if (!SplitPath(path, names, impl.LastError))
        return false;
    if (names.empty()) {
        impl.LastError = "A hive cannot be deleted.";
        return false;
    }
    const std::string missing = "The key \"" + FullName(impl.Root, names) + "\" does not exist.";
    // Looked up first, so that deleting a missing key never creates the folder or lock file.
    if (!KeyExists(path)) {
        if (impl.LastError.empty())
            impl.LastError = missing;
        return false;
    }
    // Checked again under the lock, because another process may have removed the key in between.
    // Erasing it drops its whole subtree.
    return impl.Change([&](TRegTree& tree, std::string& error) {
        const std::vector<std::string> parentNames(names.begin(), names.end() - 1);
        if (TRegKey* parent = FindKey(tree, impl.Root, parentNames)) {
            const auto it = std::find_if(parent->SubKeys.begin(), parent->SubKeys.end(),
                                         [&](const TRegKey& sub) { return SameRegName(sub.Name, names.back()); });
            // Only the first subkey whose name matches is removed.
            if (it != parent->SubKeys.end()) {
                parent->SubKeys.erase(it);
                return TEdit::Changed;
            }
        }
        error = missing;
        return TEdit::Refused;
    });
}

std::vector<std::string> TRegistry::GetKeyNames()
{
    return m_impl->NamesInOpenKey(&TRegKey::SubKeys);
}

std::vector<std::string> TRegistry::GetValueNames()
{
    return m_impl->NamesInOpenKey(&TRegKey::Values);
}

bool TRegistry::ValueExists(std::string_view name)
{
    return GetDataType(name).Ok();
}

TRegResult<TRegDataType> TRegistry::GetDataType(std::string_view name)
{
    // Any stored type is accepted and cast as it is, so ValueExists is true for every existing
    // value.
    return m_impl->ReadValue<TRegDataType>(name, "", [](const TRegValue& value, TRegDataType& type) {
        type = static_cast<TRegDataType>(value.Type);
        return true;
    });
}

TRegResult<std::string> TRegistry::ReadString(std::string_view name)
{
    return m_impl->ReadValue<std::string>(name, "a string", [](const TRegValue& value, std::string& text) {
        // String data is held as UTF-8 bytes, while an ExpandString holds the file's UTF-16LE
        // bytes and is converted here.
        if (value.Type == TypeString)
            text.assign(value.Data.begin(), value.Data.end());
        else if (value.Type == TypeExpandString) // read as written, variables not expanded
            text = Utf16LeToUtf8(value.Data);
        else
            return false;
        return true;
    });
}

TRegResult<std::uint32_t> TRegistry::ReadDWord(std::string_view name)
{
    return m_impl->ReadValue<std::uint32_t>(name, "a DWORD", [](const TRegValue& value, std::uint32_t& number) {
        // A DWord-typed value whose data is not four bytes is reported as the wrong type.
        if (value.Type != TypeDWord || value.Data.size() != 4)
            return false;
        number = DWordOf(value.Data);
        return true;
    });
}

TRegResult<std::int32_t> TRegistry::ReadInteger(std::string_view name)
{
    const TRegResult<std::uint32_t> bits = ReadDWord(name);
    // Same bits, reinterpreted: 0xFFFFFFFF reads as -1. The status passes through unchanged.
    return {bits.Status, static_cast<std::int32_t>(bits.Value)};
}

TRegResult<std::vector<std::uint8_t>> TRegistry::ReadBinary(std::string_view name)
{
    return m_impl->ReadValue<std::vector<std::uint8_t>>(
        name, "binary data", [](const TRegValue& value, std::vector<std::uint8_t>& data) {
            if (value.Type != TypeBinary)
                return false;
            data = value.Data;
            return true;
        });
}

bool TRegistry::WriteString(std::string_view name, std::string_view value)
{
    return m_impl->WriteValue(name, TypeString, Bytes(value));
}

bool TRegistry::WriteDWord(std::string_view name, std::uint32_t value)
{
    return m_impl->WriteValue(name, TypeDWord, DWordBytes(value));
}

bool TRegistry::WriteInteger(std::string_view name, std::int32_t value)
{
    // -1 is stored as FF FF FF FF, so ReadDWord returns 0xFFFFFFFF for it.
    return m_impl->WriteValue(name, TypeDWord, DWordBytes(static_cast<std::uint32_t>(value)));
}

bool TRegistry::WriteBinary(std::string_view name, const std::vector<std::uint8_t>& value)
{
    return m_impl->WriteValue(name, TypeBinary, value);
}

bool TRegistry::DeleteValue(std::string_view name)
{
    // EditOpenKey rejects an invalid name first, so the lookup below only ever sees valid names.
    return m_impl->EditOpenKey(name, [&](TRegKey& key, std::string& error) {
        const auto it = std::find_if(key.Values.begin(), key.Values.end(),
                                     [&](const TRegValue& value) { return SameRegName(value.Name, name); });
        if (it != key.Values.end()) {
            key.Values.erase(it);
            return TEdit::Changed;
        }
        error = "The value \"" + std::string(name) + "\" of key \"" + m_impl->OpenKeyName() + "\" does not exist.";
        return TEdit::Refused;
    });
}

const std::string& TRegistry::LastError() const
{
    return m_impl->LastError;
}

std::string TRegistry::StoreFileName()
{
    // A set but empty variable is ignored, falling back to the default file under the XDG config
    // folder.
    if (const char* file = std::getenv("LUMETTA_REGISTRY"); file && *file)
        return file;
    return (XdgBaseFolder("XDG_CONFIG_HOME", ".config") / "lumetta" / "registry.reg").string();
}

void TRegistry::FailNextSaveForTesting(long long afterBytes)
{
    SetAtomicWriteFailureForTesting(afterBytes);
}
