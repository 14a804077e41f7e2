// The uninstall entry in the registry. The program writes it through
// QSettings in its native format, which is Qt code and not part of this
// build; these tests hold the Windows side of that contract: the key, its
// hive and view, the value types, what the system makes of the entry, and
// the removal of the whole key through its parent, which is what
// QSettings::remove() on the parent key amounts to.
#include "winsupport.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kProductName[] = L"Kavro Photo Editor";

std::wstring productKey()
{
    return std::wstring(kUninstallKey) + L"\\" + kProductName;
}

// The seven values of an installation in "C:\Users\Zoë\Kavro Photo Editor",
// as the installer writes them (strings throughout).
const std::map<std::wstring, std::wstring> &entryValues()
{
    static const std::map<std::wstring, std::wstring> values {
        { L"InstallLocation", L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor" },
        { L"UninstallString", L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor\\uninstall.exe --mode=uninstall" },
        { L"DisplayName", L"Kavro Photo Editor" },
        { L"DisplayIcon", L"C:\\Users\\Zo\u00eb\\Kavro Photo Editor\\Kavro.exe" },
        { L"DisplayVersion", L"4.7.0" },
        { L"Publisher", L"Marnivex Co., Ltd." },
        { L"MachineID", L"{0f8fad5b-d9cb-469f-a165-70867728950e}" },
    };
    return values;
}

// A 64-bit process opens the registry's 64-bit view without asking, as
// QSettings' native format does.
void writeEntry(const std::wstring &key)
{
    HKEY handle = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                  &handle, nullptr),
        ERROR_SUCCESS);
    for (const auto &[name, text] : entryValues()) {
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(::RegSetValueExW(
                      handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()), bytes),
            ERROR_SUCCESS);
    }
    ::RegCloseKey(handle);
}

// The value's type and text; the status when it cannot be read.
struct Value {
    LSTATUS status = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::wstring text;
};

Value readValue(const std::wstring &key, const std::wstring &name, REGSAM view = 0)
{
    Value value;
    HKEY handle = nullptr;
    value.status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &handle);
    if (value.status != ERROR_SUCCESS)
        return value;
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer;
    value.status = ::RegGetValueW(
        handle, nullptr, name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &value.type, buffer, &size);
    if (value.status == ERROR_SUCCESS)
        value.text = buffer;
    ::RegCloseKey(handle);
    return value;
}

LSTATUS openStatus(const std::wstring &key, REGSAM view = 0)
{
    HKEY handle = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &handle);
    if (status == ERROR_SUCCESS)
        ::RegCloseKey(handle);
    return status;
}

void removeProductKey(const std::wstring &child)
{
    HKEY parent = nullptr;
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WRITE, &parent), ERROR_SUCCESS);
    EXPECT_EQ(::RegDeleteTreeW(parent, child.c_str()), ERROR_SUCCESS);
    ::RegCloseKey(parent);
}

class RegistryWin : public ::testing::Test {
protected:
    void TearDown() override
    {
        HKEY parent = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WRITE, &parent)
            == ERROR_SUCCESS) {
            ::RegDeleteTreeW(parent, kProductName);
            ::RegDeleteTreeW(parent, L"Kavro Photo Editor Beta");
            ::RegCloseKey(parent);
        }
    }
};

TEST_F(RegistryWin, ValuesAreStringsInTheMachineHiveAndItsSixtyFourBitView)
{
    writeEntry(productKey());
    for (const auto &[name, text] : entryValues()) {
        const Value value = readValue(productKey(), name);
        EXPECT_EQ(value.status, ERROR_SUCCESS) << wintest::narrow(name);
        EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << wintest::narrow(name);
        EXPECT_EQ(value.text, text) << wintest::narrow(name);
    }
    EXPECT_EQ(openStatus(productKey(), KEY_WOW64_64KEY), ERROR_SUCCESS);
    // 32-bit programs look elsewhere (Wow6432Node); the entry is not there.
    EXPECT_EQ(openStatus(productKey(), KEY_WOW64_32KEY), ERROR_FILE_NOT_FOUND);
    // An absent value is an error the program reads as an empty string.
    EXPECT_EQ(readValue(productKey(), L"QuietUninstallString").status, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryWin, SystemListsTheEntryAmongInstalledPrograms)
{
    writeEntry(productKey());
    // Wine's uninstaller reads the list of installed programs from this key,
    // as the system's Programs list does, and prints "key|||DisplayName".
    wintest::ChildProcess uninstaller;
    ASSERT_TRUE(uninstaller.start(L"C:\\windows\\system32\\uninstaller.exe", { L"--list" }));
    const std::string list = uninstaller.readAllOutput();
    ASSERT_TRUE(uninstaller.waitForExit());
    EXPECT_NE(list.find("Kavro Photo Editor|||Kavro Photo Editor"), std::string::npos) << list;
}

TEST_F(RegistryWin, RemovingTheKeyTakesEveryValueAndNothingBeside)
{
    writeEntry(productKey());
    writeEntry(std::wstring(kUninstallKey) + L"\\Kavro Photo Editor Beta");
    removeProductKey(kProductName);

    EXPECT_EQ(openStatus(productKey()), ERROR_FILE_NOT_FOUND);
    for (const auto &[name, text] : entryValues())
        EXPECT_EQ(readValue(productKey(), name).status, ERROR_FILE_NOT_FOUND) << wintest::narrow(name);
    const Value beside = readValue(std::wstring(kUninstallKey) + L"\\Kavro Photo Editor Beta", L"MachineID");
    EXPECT_EQ(beside.status, ERROR_SUCCESS);
    EXPECT_EQ(beside.text, entryValues().at(L"MachineID"));
}

} // namespace
