// The Windows layer (WinShell) against the real Win32 shell, registry and process start, run under
// Wine by CTest. Exit code 0 means every test passed.

#include "WinShell.h"
#include "TestHarness.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder of this run, removed at the end; the Wine prefix outlives the run.
const fs::path& workFolder() {
    static const fs::path folder = [] {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        fs::path p = fs::path(temp) / (L"zelvor-winshell-" + std::to_wstring(GetCurrentProcessId()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

// The folders as the setup program lays them out, with an Arabic user name in the profile path.
fs::path profileFolder() {
    return workFolder() / L"مستخدم زلفور";
}
fs::path programFolder() {
    return workFolder() / L"Program Files" / L"Morvane" / L"ZelvorCloud";
}

std::wstring shortcutPath(const std::wstring& name) {
    return profileFolder().wstring() + L"\\Desktop\\" + name + L".lnk";
}

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << "MZ";
}

std::vector<std::wstring> filesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().wstring());
    return names;
}

bool samePath(std::wstring a, std::wstring b) {
    while (a.size() > 3 && (a.back() == L'\\' || a.back() == L'/'))
        a.pop_back();
    while (b.size() > 3 && (b.back() == L'\\' || b.back() == L'/'))
        b.pop_back();
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

struct ShortcutRow {
    const wchar_t* executable;
    const wchar_t* name;
};

// The four desktop shortcuts of an installation.
const ShortcutRow shortcutRows[] = {
    {L"BKOFF_A.EXE", L"زلفور السحابي"},
    {L"BKOFF_E.EXE", L"Zelvor Cloud"},
    {L"TILL_A.EXE", L"نقاط بيع زلفور السحابي"},
    {L"TILL_E.EXE", L"Zelvor Cloud POS"},
};

TEST_CASE("shortcut created under its own name and read back") {
    fs::remove_all(profileFolder());
    for (const ShortcutRow& row : shortcutRows) {
        const std::wstring target = (programFolder() / row.executable).wstring();
        touch(target);
        const std::wstring link = shortcutPath(row.name);
        std::printf("  row %s\n", harness::utf8(row.name).c_str());

        CHECK(winshell::CreateShortcut(link, target, programFolder().wstring(), row.name) ==
              winshell::ShortcutOutcome::Created);
        CHECK(fs::is_regular_file(link));

        const std::optional<winshell::ShortcutInfo> info = winshell::ReadShortcut(link);
        CHECK(info.has_value());
        CHECK_EQ(info->target, target);
        CHECK_EQ(info->workingFolder, programFolder().wstring());
        CHECK_EQ(info->description, std::wstring(row.name));
    }
    // Exactly the four files, each named as the shell shows it on the desktop.
    std::vector<std::wstring> names = filesIn(profileFolder() / L"Desktop");
    CHECK_EQ(names.size(), std::size(shortcutRows));
    for (const ShortcutRow& row : shortcutRows) {
        bool found = false;
        for (const std::wstring& n : names)
            found = found || n == std::wstring(row.name) + L".lnk";
        CHECK(found);
    }
}

TEST_CASE("shortcut created again replaces the old one") {
    fs::remove_all(profileFolder());
    const std::wstring name = L"زلفور السحابي";
    const std::wstring link = shortcutPath(name);
    const std::wstring first = (programFolder() / L"BKOFF_A.EXE").wstring();
    // Targets stay below Program Files, whose path is plain ASCII; Wine 8 would keep a target path
    // only in the ANSI code page anyway.
    const fs::path otherFolder = workFolder() / L"Program Files" / L"Morvane" / L"ZelvorCloud 2";
    const std::wstring second = (otherFolder / L"BKOFF_E.EXE").wstring();
    touch(first);
    touch(second);

    CHECK(winshell::CreateShortcut(link, first, programFolder().wstring(), name) ==
          winshell::ShortcutOutcome::Created);
    CHECK(winshell::CreateShortcut(link, second, otherFolder.wstring(), L"Zelvor Cloud") ==
          winshell::ShortcutOutcome::Created);

    const std::optional<winshell::ShortcutInfo> info = winshell::ReadShortcut(link);
    CHECK(info.has_value());
    CHECK_EQ(info->target, second);
    CHECK_EQ(info->workingFolder, otherFolder.wstring());
    CHECK_EQ(info->description, std::wstring(L"Zelvor Cloud"));
    CHECK_EQ(filesIn(profileFolder() / L"Desktop").size(), size_t(1));
}

TEST_CASE("shortcut that cannot be saved is told apart as not saved and leaves nothing") {
    fs::remove_all(profileFolder());
    // "Desktop" is a plain file here, so no link can be saved below it.
    touch(profileFolder() / L"Desktop");
    const std::wstring target = (programFolder() / L"BKOFF_A.EXE").wstring();
    touch(target);
    CHECK(winshell::CreateShortcut(shortcutPath(L"Zelvor Cloud"), target, programFolder().wstring(),
                                   L"Zelvor Cloud") == winshell::ShortcutOutcome::NotSaved);
    CHECK(fs::is_regular_file(profileFolder() / L"Desktop"));
    CHECK(!winshell::ReadShortcut(shortcutPath(L"Zelvor Cloud")).has_value());
}

const std::wstring registryBase = L"Software\\Morvane\\ZelvorCloud";

std::wstring cashRegisterKey(const std::wstring& database) {
    return registryBase + L"\\" + database + L"\\POS\\CashRegister";
}

// The value as the registry itself holds it, read without WinShell.
std::optional<DWORD> rawDword(const std::wstring& key, const std::wstring& name) {
    DWORD data = 0xFFFFFFFF, size = sizeof(data), type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY, &type, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    if (type != REG_DWORD || size != sizeof(DWORD))
        return std::nullopt;
    return data;
}

std::vector<std::wstring> subkeys(const std::wstring& key) {
    std::vector<std::wstring> names;
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0; i < 1000; ++i) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(k, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(k);
    return names;
}

const wchar_t* const arabicDatabase = L"مطعم_النخيل";
const wchar_t* const latinDatabase = L"Palms2";

void clearTestDatabases() {
    RegDeleteTreeW(HKEY_CURRENT_USER, (registryBase + L"\\" + arabicDatabase).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, (registryBase + L"\\" + latinDatabase).c_str());
}

TEST_CASE("Opened = 0 under an Arabic database name reads back") {
    clearTestDatabases();
    const std::wstring key = cashRegisterKey(arabicDatabase);
    CHECK(!winshell::ReadUserDword(L"", key, L"Opened").has_value());

    CHECK(winshell::WriteUserDword(L"", key, L"Opened", 0));
    CHECK_EQ(winshell::ReadUserDword(L"", key, L"Opened"), std::optional<std::uint32_t>(0));
    CHECK_EQ(rawDword(key, L"Opened"), std::optional<DWORD>(0));

    // The key is named by the database as typed, not by some encoding of it.
    bool found = false;
    for (const std::wstring& n : subkeys(registryBase))
        found = found || n == arabicDatabase;
    CHECK(found);
    clearTestDatabases();
}

TEST_CASE("DWORD values overwrite in place and stay apart per database") {
    clearTestDatabases();
    const std::wstring arabic = cashRegisterKey(arabicDatabase);
    const std::wstring latin = cashRegisterKey(latinDatabase);
    const std::uint32_t values[] = {1, 0, 0xFFFFFFFFu, 0};
    for (std::uint32_t v : values) {
        CHECK(winshell::WriteUserDword(L"", arabic, L"Opened", v));
        CHECK(winshell::WriteUserDword(L"", latin, L"Opened", v ^ 1u));
        CHECK_EQ(winshell::ReadUserDword(L"", arabic, L"Opened"), std::optional<std::uint32_t>(v));
        CHECK_EQ(rawDword(latin, L"Opened"), std::optional<DWORD>(v ^ 1u));
    }
    clearTestDatabases();
}

TEST_CASE("a deleted value takes its emptied keys along, and only those") {
    clearTestDatabases();
    const std::wstring arabic = cashRegisterKey(arabicDatabase);
    const std::wstring latin = cashRegisterKey(latinDatabase);
    CHECK(winshell::WriteUserDword(L"", arabic, L"Opened", 0));
    CHECK(winshell::WriteUserDword(L"", arabic, L"Closed", 1));
    CHECK(winshell::WriteUserDword(L"", latin, L"Opened", 0));
    CHECK(winshell::DeleteUserValue(L"", arabic, L"Opened"));
    CHECK(!winshell::ReadUserDword(L"", arabic, L"Opened").has_value());
    CHECK_EQ(winshell::ReadUserDword(L"", arabic, L"Closed"), std::optional<std::uint32_t>(1));
    CHECK(winshell::DeleteUserValue(L"", arabic, L"Opened")); // already gone
    CHECK(winshell::DeleteUserValue(L"", arabic, L"Closed"));
    // The Arabic database's keys are gone; the other database and the product's key stay.
    const std::vector<std::wstring> left = subkeys(registryBase);
    CHECK(std::find(left.begin(), left.end(), std::wstring(arabicDatabase)) == left.end());
    CHECK(std::find(left.begin(), left.end(), std::wstring(latinDatabase)) != left.end());
    CHECK_EQ(winshell::ReadUserDword(L"", latin, L"Opened"), std::optional<std::uint32_t>(0));
    clearTestDatabases();
}

TEST_CASE("a value of another type is not read as a DWORD") {
    clearTestDatabases();
    const std::wstring key = cashRegisterKey(arabicDatabase);
    HKEY k = nullptr;
    CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) ==
          ERROR_SUCCESS);
    const wchar_t text[] = L"0";
    RegSetValueExW(k, L"Opened", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text));
    RegCloseKey(k);
    CHECK(!winshell::ReadUserDword(L"", key, L"Opened").has_value());
    clearTestDatabases();
}

fs::path ownFolder() {
    return fs::path(winshell::OwnExecutable()).parent_path();
}

TEST_CASE("own executable is this program's full path") {
    const fs::path own = winshell::OwnExecutable();
    CHECK(own.is_absolute());
    CHECK_EQ(own.filename().wstring(), std::wstring(L"winshell_test.exe"));
    CHECK(fs::is_regular_file(own));
}

std::vector<std::wstring> readMarker(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Waits for the started process to leave its record; bounded, the process may never start.
std::vector<std::wstring> waitForMarker(const fs::path& file) {
    for (int i = 0; i < 600 && !fs::exists(file); ++i)
        Sleep(100);
    return fs::exists(file) ? readMarker(file) : std::vector<std::wstring>{};
}

// Wine has one account, signed in to the one session; on Windows an elevated copy started with an
// administrator's password still finds the user at the desktop here.
TEST_CASE("the session's user is the account signed in at this desktop") {
    const std::wstring session = winshell::SessionUserSid();
    CHECK(session.starts_with(L"S-1-5-"));
    CHECK_EQ(session, winshell::ProcessUserSid());
}

TEST_CASE("relaunch asks the shell for runas, no error window, a finished start") {
    // Wine neither elevates nor shows the shell's error window, so the request itself is checked.
    const std::wstring program = L"C:\\Program Files\\زلفور\\ZelvorCloudSetup.exe";
    const std::wstring folder = L"C:\\Program Files\\زلفور\\";
    const std::wstring parameters = winshell::ElevatedParameters(L"");
    CHECK_EQ(winshell::ElevatedParameters(L"/uninstall"), std::wstring(L"/user:administrator /uninstall"));
    SHELLEXECUTEINFOW info;
    std::memset(&info, 0xA5, sizeof(info));
    winshell::FillElevatedStart(info, program, folder, parameters);
    CHECK_EQ(info.cbSize, DWORD(sizeof(SHELLEXECUTEINFOW)));
    CHECK_EQ(info.fMask, ULONG(0x500));
    CHECK_EQ(info.fMask, ULONG(SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC));
    CHECK(info.hwnd == nullptr);
    CHECK(info.lpVerb != nullptr);
    CHECK_EQ(std::wstring(info.lpVerb), std::wstring(L"runas"));
    CHECK(info.lpFile == program.c_str());
    CHECK_EQ(std::wstring(info.lpParameters), std::wstring(L"/user:administrator"));
    CHECK(info.lpDirectory == folder.c_str());
    CHECK_EQ(info.nShow, SW_SHOWNORMAL);
    CHECK(info.lpIDList == nullptr);
    CHECK(info.lpClass == nullptr);
    CHECK(info.hkeyClass == nullptr);
    CHECK(info.hInstApp == nullptr);
    CHECK(info.hProcess == nullptr);
}

TEST_CASE("relaunch starts the program with /user:administrator in its own folder") {
    const fs::path built = ownFolder() / L"relaunch_marker.exe";
    CHECK(fs::is_regular_file(built));
    // The program as built, and a copy in a folder whose name has spaces and Arabic letters.
    const fs::path copyFolder = workFolder() / L"زلفور Cloud Setup";
    fs::create_directories(copyFolder);
    fs::copy_file(built, copyFolder / L"ZelvorCloudSetup.exe", fs::copy_options::overwrite_existing);
    // The copy also as the list of installed programs starts it, with the uninstall switch.
    const struct {
        fs::path program;
        std::wstring alsoPass;
    } rows[] = {{built, L""},
                {copyFolder / L"ZelvorCloudSetup.exe", L""},
                {copyFolder / L"ZelvorCloudSetup.exe", L"/uninstall"}};

    int run = 0;
    for (const auto& [program, alsoPass] : rows) {
        std::printf("  row %s %s\n", harness::utf8(program.wstring()).c_str(),
                    harness::utf8(alsoPass).c_str());
        const fs::path marker = workFolder() / (L"marker" + std::to_wstring(++run) + L".txt");
        SetEnvironmentVariableW(L"ZELVOR_MARKER_FILE", marker.c_str());

        const std::wstring folder = program.parent_path().wstring() + L"\\";
        CHECK_EQ(winshell::RelaunchElevated(program.wstring(), folder, alsoPass), 0ul);

        const std::vector<std::wstring> lines = waitForMarker(marker);
        // folder, argument 0, the arguments, then the user of its session and of the process that
        // started it: Wine's one account, this process's
        CHECK_EQ(lines.size(), size_t(alsoPass.empty() ? 5 : 6));
        CHECK_EQ(lines[lines.size() - 2], L"session=" + winshell::ProcessUserSid());
        CHECK_EQ(lines.back(), L"parent=" + winshell::ProcessUserSid());
        CHECK(samePath(lines[0], folder));
        CHECK(samePath(lines[1], program.wstring()));
        CHECK_EQ(lines[2], std::wstring(L"/user:administrator"));
        if (!alsoPass.empty())
            CHECK_EQ(lines[3], alsoPass);
    }
    SetEnvironmentVariableW(L"ZELVOR_MARKER_FILE", nullptr);
}

TEST_CASE("relaunch of a missing program reports the system's error, not a refusal, without a window") {
    const fs::path missing = workFolder() / L"absent" / L"ZelvorCloudSetup.exe";
    const unsigned long code =
        winshell::RelaunchElevated(missing.wstring(), missing.parent_path().wstring() + L"\\", L"");
    CHECK(code != 0);
    CHECK(code != winshell::ElevationRefused);
}

TEST_CASE("this process's user is a string SID, and the HKEY_USERS key of that SID is HKEY_CURRENT_USER") {
    const std::wstring sid = winshell::ProcessUserSid();
    CHECK(sid.rfind(L"S-1-5-", 0) == 0);
    clearTestDatabases();
    const std::wstring key = cashRegisterKey(arabicDatabase);
    CHECK(winshell::WriteUserDword(sid, key, L"Opened", 0));
    CHECK_EQ(winshell::ReadUserDword(L"", key, L"Opened"), std::optional<std::uint32_t>(0));
    CHECK_EQ(rawDword(key, L"Opened"), std::optional<DWORD>(0));
    CHECK(winshell::DeleteUserValue(sid, key, L"Opened"));
    CHECK(!winshell::ReadUserDword(L"", key, L"Opened").has_value());
    // A user whose hive is not loaded here has no values to write.
    CHECK(!winshell::WriteUserDword(L"S-1-5-21-1-2-3-999999", key, L"Opened", 0));
    clearTestDatabases();
}

TEST_CASE("the known Desktop and Downloads are the shell's, and read alike from the user's registry") {
    const std::wstring desktop = winshell::KnownFolder(false);
    const std::wstring downloads = winshell::KnownFolder(true);
    std::printf("  desktop %s, downloads %s\n", harness::utf8(desktop).c_str(),
                harness::utf8(downloads).c_str());
    CHECK(!desktop.empty());
    CHECK(!downloads.empty());
    CHECK(desktop != downloads);
    const std::optional<winshell::UserFolders> own = winshell::ReadUserFolders(winshell::ProcessUserSid());
    CHECK(own.has_value());
    CHECK(samePath(own->desktop, desktop));
    CHECK(samePath(own->downloads, downloads));
    wchar_t local[MAX_PATH] = {};
    CHECK(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH) > 0);
    CHECK(samePath(own->localAppData, local));
}

// Another user, as the elevated copy of a standard user's start sees that user: a profile in the
// machine's list and the shell's folders in the user's hive, Desktop moved by OneDrive (with
// %USERPROFILE%, which must be that user's, not this process's) and Downloads on another drive.
TEST_CASE("another user's folders come from that user's registry") {
    const std::wstring sid = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    const std::wstring listed = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    const std::wstring shell =
        sid + L"\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const auto put = [](HKEY root, const std::wstring& key, const wchar_t* name, DWORD type,
                        const std::wstring& value, REGSAM view) {
        HKEY k = nullptr;
        const bool made = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &k,
                                          nullptr) == ERROR_SUCCESS;
        const bool set =
            made && RegSetValueExW(k, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
        if (k)
            RegCloseKey(k);
        return set;
    };
    CHECK(!winshell::ReadUserFolders(sid).has_value());
    CHECK(put(HKEY_LOCAL_MACHINE, listed, L"ProfileImagePath", REG_EXPAND_SZ, L"%SystemDrive%\\Users\\كاشير",
              KEY_WOW64_64KEY));
    std::optional<winshell::UserFolders> read = winshell::ReadUserFolders(sid);
    wchar_t drive[8] = {};
    GetEnvironmentVariableW(L"SystemDrive", drive, 8);
    const std::wstring profile = std::wstring(drive) + L"\\Users\\كاشير";
    CHECK(read.has_value());
    CHECK_EQ(read->profile, profile);
    CHECK_EQ(read->desktop, profile + L"\\Desktop");
    CHECK_EQ(read->downloads, profile + L"\\Downloads");
    CHECK_EQ(read->localAppData, profile + L"\\AppData\\Local");
    CHECK(put(HKEY_USERS, shell, L"Desktop", REG_EXPAND_SZ, L"%USERPROFILE%\\OneDrive - Morvane\\سطح المكتب",
              0));
    CHECK(put(HKEY_USERS, shell, L"{374DE290-123F-4565-9164-39C4925E467B}", REG_SZ, L"D:\\تنزيلات", 0));
    read = winshell::ReadUserFolders(sid);
    CHECK(read.has_value());
    CHECK_EQ(read->desktop, profile + L"\\OneDrive - Morvane\\سطح المكتب");
    CHECK_EQ(read->downloads, std::wstring(L"D:\\تنزيلات"));
    CHECK_EQ(read->localAppData, profile + L"\\AppData\\Local");
    RegDeleteTreeW(HKEY_USERS, sid.c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, listed.c_str(), KEY_WOW64_64KEY, 0);
    CHECK(!winshell::ReadUserFolders(sid).has_value());
}

TEST_CASE("a named mutex is held by its first maker only") {
    const std::wstring name = L"Global\\ZelvorTest-" + std::to_wstring(GetCurrentProcessId());
    CHECK(winshell::HoldNamedMutex(name));
    CHECK(!winshell::HoldNamedMutex(name));
    CHECK(winshell::HoldNamedMutex(name + L"-other"));
}

// One copy at a time, from any session: the lock file in a folder only administrators may write is
// held by its first opener only, and freed and deleted when that process ends, however it ends.
TEST_CASE("a lock file is held by its first opener only, until that process ends") {
    const fs::path lock = workFolder() / L"Morvane" / L"ZelvorCloudSetup.lock";
    CHECK(winshell::HoldLockFile(lock.wstring()) == winshell::LockHold::Held);
    CHECK(fs::exists(lock));
    CHECK(winshell::HoldLockFile(lock.wstring()) == winshell::LockHold::Taken);
    CHECK(winshell::HoldLockFile((workFolder() / L"Morvane" / L"other.lock").wstring()) ==
          winshell::LockHold::Held);
    CHECK(winshell::HoldLockFile((workFolder() / L"missing" / L"deeper" / L"x.lock").wstring()) ==
          winshell::LockHold::Unavailable);
    // Another process: a copy of this program holding the lock, then killed.
    std::wstring command = L"\"" + winshell::OwnExecutable() + L"\" --hold-lock";
    const fs::path other = workFolder() / L"Morvane" / L"held-elsewhere.lock";
    SetEnvironmentVariableW(L"ZELVOR_LOCK_FILE", other.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    CHECK(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process));
    for (int i = 0; i < 200 && !fs::exists(other); ++i)
        Sleep(50);
    CHECK(winshell::HoldLockFile(other.wstring()) == winshell::LockHold::Taken);
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    SetEnvironmentVariableW(L"ZELVOR_LOCK_FILE", nullptr);
    CHECK(!fs::exists(other));
    CHECK(winshell::HoldLockFile(other.wstring()) == winshell::LockHold::Held);
    const std::wstring programFiles = winshell::ProgramFilesFolder();
    CHECK(!programFiles.empty() && fs::is_directory(programFiles));
}

// The list of installed programs, read with the registry's own calls (the 64-bit view, as the
// system's Apps page reads it).
const wchar_t* const testEntry = L"ZelvorCloudTest";

std::wstring entryKey() {
    return std::wstring(winshell::UninstallKeys) + L"\\" + testEntry;
}

std::optional<DWORD> rawType(const wchar_t* name) {
    DWORD type = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey().c_str(), name, RRF_RT_ANY, &type, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return type;
}

std::wstring rawString(const wchar_t* name) {
    wchar_t buffer[1024] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey().c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
        return L"(missing)";
    return buffer;
}

std::optional<DWORD> rawEntryDword(const wchar_t* name) {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, entryKey().c_str(), name, RRF_RT_REG_DWORD, nullptr, &value,
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

TEST_CASE("the uninstall entry reads back with its value types, is replaced and removed") {
    CHECK(winshell::RemoveUninstallEntry(testEntry)); // nothing there is no failure
    CHECK(!winshell::ReadUninstallEntry(testEntry).has_value());

    const std::wstring kept = L"C:\\Program Files\\Morvane\\ZelvorCloudSetup\\ZelvorCloudSetup.exe";
    winshell::UninstallEntry entry;
    entry.displayName = L"زلفور السحابي";
    entry.displayVersion = L"1.0";
    entry.publisher = L"Morvane";
    entry.displayIcon = kept;
    entry.installLocation = L"C:\\Program Files\\Morvane\\ZelvorCloud";
    entry.uninstallString = L"\"" + kept + L"\" /uninstall";
    entry.estimatedSize = 30000;
    winshell::UninstallEntry older = entry;
    older.displayName = L"Zelvor Cloud";
    older.estimatedSize = 12;
    CHECK(winshell::WriteUninstallEntry(testEntry, older));
    CHECK(winshell::WriteUninstallEntry(testEntry, entry));

    for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"Publisher", L"DisplayIcon",
                                L"InstallLocation", L"UninstallString"})
        CHECK_EQ(rawType(name), std::optional<DWORD>(REG_SZ));
    for (const wchar_t* name : {L"EstimatedSize", L"NoModify", L"NoRepair"})
        CHECK_EQ(rawType(name), std::optional<DWORD>(REG_DWORD));
    CHECK_EQ(rawString(L"DisplayName"), std::wstring(L"زلفور السحابي"));
    CHECK_EQ(rawString(L"UninstallString"), L"\"" + kept + L"\" /uninstall");
    CHECK_EQ(rawString(L"InstallLocation"), entry.installLocation);
    CHECK_EQ(rawEntryDword(L"EstimatedSize"), std::optional<DWORD>(30000));
    CHECK_EQ(rawEntryDword(L"NoModify"), std::optional<DWORD>(1));
    CHECK_EQ(rawEntryDword(L"NoRepair"), std::optional<DWORD>(1));

    const std::optional<winshell::UninstallEntry> read = winshell::ReadUninstallEntry(testEntry);
    CHECK(read.has_value());
    CHECK_EQ(read->displayName, entry.displayName);
    CHECK_EQ(read->displayVersion, entry.displayVersion);
    CHECK_EQ(read->publisher, entry.publisher);
    CHECK_EQ(read->displayIcon, entry.displayIcon);
    CHECK_EQ(read->uninstallString, entry.uninstallString);
    CHECK_EQ(read->estimatedSize, entry.estimatedSize);

    CHECK(winshell::RemoveUninstallEntry(testEntry));
    CHECK(!winshell::ReadUninstallEntry(testEntry).has_value());
    CHECK(!rawType(L"DisplayName").has_value());
}

// The paths the system will delete at the next start, each as "\\??\\" + path followed by an
// empty target.
const wchar_t* const sessionManager = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";

std::vector<std::wstring> pendingOperations() {
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, sessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                     nullptr, nullptr, &size) != ERROR_SUCCESS)
        return {};
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, sessionManager, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                     nullptr, data.data(), &size) != ERROR_SUCCESS)
        return {};
    std::vector<std::wstring> strings;
    // Every string, the empty targets included, up to the list's closing double null.
    for (size_t start = 0; start < size / sizeof(wchar_t);) {
        const size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos || (end == start && (strings.size() % 2) == 0))
            break;
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

bool pendingDeletion(const std::vector<std::wstring>& operations, const fs::path& path) {
    for (size_t i = 0; i + 1 < operations.size(); i += 2)
        if (operations[i + 1].empty() && samePath(operations[i], L"\\??\\" + path.wstring()))
            return true;
    return false;
}

// Takes this test's requests back out of the list, so a restart of the prefix deletes nothing.
void dropPending(const fs::path& folder) {
    const std::vector<std::wstring> operations = pendingOperations();
    std::wstring kept;
    for (size_t i = 0; i + 1 < operations.size(); i += 2) {
        if (operations[i].find(folder.wstring()) != std::wstring::npos)
            continue;
        kept += operations[i] + L'\0' + operations[i + 1] + L'\0';
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sessionManager, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    if (kept.empty()) {
        RegDeleteValueW(key, L"PendingFileRenameOperations");
    } else {
        kept += L'\0';
        RegSetValueExW(key, L"PendingFileRenameOperations", 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(kept.data()), DWORD(kept.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

TEST_CASE("removal now, or at the next start for a program that is held open and its folder") {
    const fs::path folder = workFolder() / L"ZelvorCloudSetup";
    const fs::path held = folder / L"ZelvorCloudSetup.exe";
    const fs::path loose = folder / L"ZelvorCloudSetup.exe.part";
    touch(held);
    touch(loose);
    // Open as a running program's image is: without FILE_SHARE_DELETE.
    HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(open != INVALID_HANDLE_VALUE);
    CHECK(!DeleteFileW(held.c_str())); // what the removal has to get round

    CHECK(winshell::RemoveNowOrAtRestart(loose.wstring()) == winshell::Removal::Removed);
    CHECK(!fs::exists(loose));
    CHECK(winshell::RemoveNowOrAtRestart(held.wstring()) == winshell::Removal::AtRestart);
    CHECK(winshell::RemoveNowOrAtRestart(folder.wstring()) == winshell::Removal::AtRestart);
    CHECK(winshell::RemoveNowOrAtRestart((folder / L"absent.exe").wstring()) == winshell::Removal::Removed);
    const std::vector<std::wstring> operations = pendingOperations();
    dropPending(folder);
    CloseHandle(open);

    CHECK(fs::exists(held));
    CHECK(pendingDeletion(operations, held));
    CHECK(pendingDeletion(operations, folder));
    // The folder after its file, so that it is empty when its turn comes.
    size_t heldAt = 0, folderAt = 0;
    for (size_t i = 0; i < operations.size(); ++i) {
        if (samePath(operations[i], L"\\??\\" + held.wstring()))
            heldAt = i + 1;
        if (samePath(operations[i], L"\\??\\" + folder.wstring()))
            folderAt = i + 1;
    }
    CHECK(heldAt != 0 && heldAt < folderAt);
    CHECK(!pendingDeletion(pendingOperations(), held));

    // Closed, the file and then its empty folder go at once.
    CHECK(winshell::RemoveNowOrAtRestart(held.wstring()) == winshell::Removal::Removed);
    CHECK(winshell::RemoveNowOrAtRestart(folder.wstring()) == winshell::Removal::Removed);
    CHECK(!fs::exists(folder));
}

// An uninstall from the kept copy: the running program cannot be deleted, only renamed within its
// folder. It waits for the restart under a name of its own, so a reinstallation before then puts
// its kept copy at the path and keeps it.
TEST_CASE("a running copy waits for the restart under a name of its own") {
    const fs::path folder = workFolder() / L"Running" / L"Setup";
    const fs::path kept = folder / L"ZelvorCloudSetup.exe";
    fs::create_directories(folder);
    CHECK(CopyFileW(winshell::OwnExecutable().c_str(), kept.c_str(), FALSE));
    std::wstring command = L"\"" + kept.wstring() + L"\" --stay-running";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    CHECK(CreateProcessW(kept.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &process));
    CHECK(!DeleteFileW(kept.c_str())); // what the removal has to get round

    CHECK(winshell::RemoveNowOrAtRestart(kept.wstring()) == winshell::Removal::AtRestart);
    CHECK(!fs::exists(kept));
    const std::vector<std::wstring> left = filesIn(folder);
    CHECK_EQ(left.size(), size_t(1));
    const fs::path aside = folder / left.front();
    CHECK(left.front().starts_with(L"ZelvorCloudSetup.exe.") && left.front().ends_with(L".deleted"));
    // The reinstallation's copy, at the path before the restart.
    touch(kept);
    const std::vector<std::wstring> operations = pendingOperations();
    dropPending(folder);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    CHECK(pendingDeletion(operations, aside));
    CHECK(!pendingDeletion(operations, kept));
    CHECK(fs::exists(kept));
    CHECK(DeleteFileW(aside.c_str()));
}

// The browser marks a download with the Zone.Identifier stream, and a copy keeps it.
TEST_CASE("the download mark is removed from a copy") {
    const fs::path file = workFolder() / L"Marked" / L"ZelvorCloudSetup.exe";
    touch(file);
    const std::wstring stream = file.wstring() + L":Zone.Identifier";
    HANDLE mark =
        CreateFileW(stream.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(mark != INVALID_HANDLE_VALUE);
    const char text[] = "[ZoneTransfer]\r\nZoneId=3\r\n";
    DWORD written = 0;
    CHECK(WriteFile(mark, text, DWORD(sizeof(text) - 1), &written, nullptr));
    CloseHandle(mark);
    CHECK(GetFileAttributesW(stream.c_str()) != INVALID_FILE_ATTRIBUTES);

    CHECK(winshell::RemoveDownloadMark(file.wstring()));
    CHECK(GetFileAttributesW(stream.c_str()) == INVALID_FILE_ATTRIBUTES);
    CHECK(fs::exists(file));
    CHECK(winshell::RemoveDownloadMark(file.wstring())); // none left
    CHECK(!winshell::RemoveDownloadMark((file.parent_path() / L"absent.exe").wstring()));
}

// Wine's Restart Manager may know of no holder; Windows names this program for its own image and
// the file it keeps open. Either way the session opens, answers and closes, every name is given as
// "name (process id)", and a file nobody holds has no holder.
TEST_CASE("the Restart Manager names the programs holding files") {
    const fs::path held = workFolder() / L"Holders" / L"BKOFF_A.DLL";
    const fs::path loose = workFolder() / L"Holders" / L"TILL_A.EXE";
    touch(held);
    touch(loose);
    HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(open != INVALID_HANDLE_VALUE);
    const std::vector<std::wstring> holders =
        winshell::ProgramsHolding({winshell::OwnExecutable(), held.wstring()});
    CloseHandle(open);
    const std::wstring self = L" (" + std::to_wstring(GetCurrentProcessId()) + L")";
    for (const std::wstring& holder : holders)
        CHECK(holder.size() > self.size() && holder.back() == L')' &&
              holder.find(L" (") != std::wstring::npos);
    CHECK(holders.empty() || std::any_of(holders.begin(), holders.end(),
                                         [&](const std::wstring& h) { return h.ends_with(self); }));
    std::printf("  holders of this program and its open file: %zu\n", holders.size());
    CHECK(winshell::ProgramsHolding({loose.wstring()}).empty());
    CHECK(winshell::ProgramsHolding({}).empty());
}

} // namespace

int wmain() {
    // Started by the delayed-removal check as a running copy of a program: it only waits to be ended.
    const std::wstring command = GetCommandLineW();
    if (command.ends_with(L" --stay-running")) {
        Sleep(60000);
        return 0;
    }
    // Started by the lock file check as another process holding the lock until it is ended.
    if (command.ends_with(L" --hold-lock")) {
        wchar_t lock[MAX_PATH * 2] = {};
        GetEnvironmentVariableW(L"ZELVOR_LOCK_FILE", lock, MAX_PATH * 2);
        if (winshell::HoldLockFile(lock) == winshell::LockHold::Held)
            Sleep(60000);
        return 0;
    }
    const int result = harness::runAll();
    std::error_code ignored;
    fs::remove_all(workFolder(), ignored);
    return result;
}
