#include "support/scratch.h"

#include "support/scratch-win32.h"

#include "support/scratch_platform.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <windows.h>

#ifndef SRCMEND_BINARY
#error "SRCMEND_BINARY must name the binary under test"
#endif

const char kDirSep = '\\';

void fail(const std::string& what) {
    DWORD error = GetLastError();
    throw std::runtime_error(what + ": Windows error " + std::to_string(error));
}

bool running_as_root() {
    return false;
}

bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::wstring to_wide(const std::string& utf8) {
    if (utf8.empty())
        return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                     static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        throw std::runtime_error("not UTF-8: " + utf8);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
    return wide;
}

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty())
        return std::string();
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

namespace {

std::wstring long_form(const std::string& path);

// The cross build names the binary and the scratch folder by their paths on
// the build machine, which Wine shows as drive Z:.
std::string windows_path(std::string path) {
    if (path.empty() || path[0] != '/')
        return path;
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
    return "Z:" + path;
}

std::uint64_t ticks_of(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

HANDLE open_for_attributes(const std::string& path, DWORD access) {
    // Backup semantics let the same call open directories.
    HANDLE file = CreateFileW(to_wide(path).c_str(), access,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("open " + path);
    return file;
}

// Quoted so that the C library's command-line parser gives `arg` back.
std::string quote(const std::string& arg) {
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\'); // before the closing quote
    return quoted + "\"";
}

// Undoes text mode: every "\n" was written as "\r\n".
std::string from_text_mode(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '\n') {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            else
                text += "[LF without CR]";
        }
        text += c;
    }
    return text;
}

HANDLE inheritable(const std::string& path, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE file = CreateFileW(to_wide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("open " + path);
    return file;
}

// The build machine's name for a path, from Wine; empty elsewhere.
std::string unix_path(const std::string& path) {
    using Convert = char*(CDECL*)(const WCHAR*);
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!found)
        return "";
    Convert convert = reinterpret_cast<Convert>(reinterpret_cast<void (*)()>(found));
    std::wstring wide = to_wide(path);
    char* name = convert(wide.c_str());
    if (!name)
        return "";
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}
// Under load, Wine sometimes refuses to start a process with an internal
// error that goes away on the next try; a real failure stays.
BOOL create_process(const std::wstring& program, std::wstring& command, BOOL inherit,
                    const wchar_t* cwd, STARTUPINFOW* startup, PROCESS_INFORMATION* process) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, inherit, 0, nullptr,
                           cwd, startup, process))
            return TRUE;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 5)
            return FALSE;
        Sleep(100);
    }
}

// Starts a program. Under Wine this also starts the build machine's own
// programs, though their exit is not reported: a caller waits for their
// effect instead.
void start_program(const std::string& program, const std::vector<std::string>& args) {
    std::string command = quote(program);
    for (const std::string& arg : args)
        command += " " + quote(arg);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::wstring wide_command = to_wide(command);
    if (!create_process(to_wide(program), wide_command, FALSE, nullptr, &startup, &process))
        fail("start " + command);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

bool is_absolute(const std::string& path) {
    return (path.size() > 1 && path[1] == ':') ||
           (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

} // namespace

bool make_link(const std::string& target, const std::string& link) {
    std::string native = target;
    for (char& c : native) {
        if (c == '/')
            c = '\\';
    }
    std::string resolved =
        is_absolute(native) ? native : link.substr(0, link.find_last_of("\\/") + 1) + native;
    DWORD target_attributes = GetFileAttributesW(to_wide(resolved).c_str());
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (target_attributes != INVALID_FILE_ATTRIBUTES &&
        (target_attributes & FILE_ATTRIBUTE_DIRECTORY))
        flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (CreateSymbolicLinkW(to_wide(link).c_str(), to_wide(native).c_str(), flags) &&
        GetFileAttributesW(to_wide(link).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    if (!under_wine())
        return false;
    std::string unix_target = is_absolute(native) ? unix_path(native) : target;
    std::string unix_link = unix_path(link);
    if (unix_target.empty() || unix_link.empty())
        return false;
    start_program("Z:\\bin\\ln", {"-s", unix_target, unix_link});
    for (int waited = 0; waited < 10000; waited += 10) {
        if (GetFileAttributesW(to_wide(link).c_str()) != INVALID_FILE_ATTRIBUTES)
            return true;
        Sleep(10);
    }
    return false;
}

bool rename_as_unix(const std::string& path, const std::string& unix_name) {
    std::string from = under_wine() ? unix_path(path) : "";
    if (from.empty())
        return false;
    start_program("Z:\\bin\\mv",
                  {"-T", "--", from, from.substr(0, from.rfind('/') + 1) + unix_name});
    for (int waited = 0; waited < 10000; waited += 10) {
        if (!path_exists(path))
            return true;
        Sleep(10);
    }
    return false;
}

bool rename_as_unix_bytes(const std::string& path, const std::string& format) {
    std::string from = under_wine() ? unix_path(path) : "";
    if (from.empty())
        return false;
    start_program("Z:\\bin\\sh",
                  {"-c", "mv -T -- \"$1\" \"${1%/*}/$(printf \"$2\")\"", "sh", from, format});
    for (int waited = 0; waited < 10000; waited += 10) {
        if (!path_exists(path))
            return true;
        Sleep(10);
    }
    return false;
}

std::string make_scratch_dir() {
    std::string base;
    if (const char* chosen = std::getenv("SRCMEND_TEST_TMPDIR"); chosen && *chosen) {
        base = windows_path(chosen);
    } else {
        wchar_t temp[MAX_PATH + 1];
        DWORD length = GetTempPathW(MAX_PATH + 1, temp);
        if (length == 0 || length > MAX_PATH)
            fail("GetTempPath");
        base = to_utf8(std::wstring(temp, length));
    }
    if (base.back() == '\\' || base.back() == '/')
        base.pop_back();
    make_dirs(base);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::ostringstream name;
        name << base << "\\srcmend-test-" << GetCurrentProcessId() << "-" << ++counter;
        if (CreateDirectoryW(to_wide(name.str()).c_str(), nullptr))
            return name.str();
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    fail("create a scratch folder in " + base);
}

void make_one_dir(const std::string& path) {
    if (!CreateDirectoryW(long_form(path).c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
        fail("mkdir " + path);
}

std::vector<ListedEntry> list_entries(const std::string& directory) {
    std::vector<ListedEntry> entries;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((long_form(directory) + L"\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        std::string name = to_utf8(data.cFileName);
        if (name == "." || name == "..")
            continue;
        DWORD attributes = data.dwFileAttributes;
        EntryKind kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::link
                         : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? EntryKind::directory
                                                                     : EntryKind::file;
        entries.push_back({name, kind});
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return entries;
}

bool creation_time_is_real() {
    return !under_wine();
}

std::string verbatim(const std::string& path) {
    if (path.rfind("\\\\", 0) == 0)
        return path; // already verbatim, or a network path
    return "\\\\?\\" + path;
}

namespace {

// The form that lifts the MAX_PATH limit, where the path allows it (absolute,
// '\' only); other paths as they are.
std::wstring long_form(const std::string& path) {
    bool absolute = path.size() > 2 && path[1] == ':' && path[2] == '\\';
    if (!absolute || path.find('/') != std::string::npos)
        return to_wide(path);
    return to_wide(verbatim(path));
}

} // namespace

void remove_tree(const std::string& path) {
    // Verbatim, so that names Windows would not create normally go as well.
    std::string exact = verbatim(path);
    std::wstring wide = to_wide(exact);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Tests may leave files read-only; the attribute would stop the removal.
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW(wide.c_str());
        return;
    }
    // A link to a directory goes, not what it points at.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        for (const ListedEntry& entry : list_entries(exact))
            remove_tree(exact + "\\" + entry.name);
    }
    RemoveDirectoryW(wide.c_str());
}

std::string file_fingerprint(const std::string& path) {
    HANDLE file = open_for_attributes(path, FILE_READ_ATTRIBUTES);
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    bool ok = GetFileInformationByHandle(file, &info) &&
              GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    if (!ok)
        fail("file information of " + path);
    std::ostringstream text;
    text << "volume " << info.dwVolumeSerialNumber << " index " << info.nFileIndexHigh << ":"
         << info.nFileIndexLow << " written " << ticks_of(info.ftLastWriteTime) << " changed "
         << basic.ChangeTime.QuadPart << " attributes " << info.dwFileAttributes;
    return text.str();
}

void set_file_times(const std::string& path, long long seconds) {
    // 100-nanosecond ticks since 1601-01-01.
    std::uint64_t ticks = static_cast<std::uint64_t>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    HANDLE file = open_for_attributes(path, FILE_WRITE_ATTRIBUTES);
    bool ok = SetFileTime(file, nullptr, &time, &time);
    CloseHandle(file);
    if (!ok)
        fail("set the times of " + path);
}

std::string kept_metadata(const std::string& path) {
    DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        fail("attributes of " + path);
    std::string text = "attributes";
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        text += " hidden";
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        text += " system";
    if (attributes & FILE_ATTRIBUTE_READONLY)
        text += " read-only";
    return text;
}

std::string give_unusual_metadata(const std::string& path) {
    if (!SetFileAttributesW(to_wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        fail("set the attributes of " + path);
    return "attributes hidden system";
}

bool can_plumb(Plumbing plumbing) {
    return plumbing != Plumbing::full;
}

namespace {

// The handle the run gets in place of `file` (which the result is read
// from), or `file` itself; null for no handle at all.
HANDLE plumbed(Plumbing plumbing, HANDLE file, const std::string& path) {
    switch (plumbing) {
    case Plumbing::file:
        return file;
    case Plumbing::closed:
        return nullptr;
    case Plumbing::full:
        break;
    case Plumbing::read_only:
        return inheritable(path, GENERIC_READ, OPEN_EXISTING);
    case Plumbing::broken_pipe: {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        HANDLE read = nullptr, write = nullptr;
        if (!CreatePipe(&read, &write, &inherit, 0))
            fail("CreatePipe");
        CloseHandle(read);
        return write;
    }
    }
    throw std::runtime_error("run_tool: no /dev/full on Windows");
}

} // namespace

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
    if (options.as_nobody || options.file_size_limit >= 0 || options.stack_limit >= 0 ||
        options.open_files_limit >= 0 || options.address_space_limit >= 0)
        throw std::runtime_error("run_tool: users and resource limits are POSIX only");
    Scratch io;
    std::string in_path = io.path("stdin"), out_path = io.path("stdout"),
                err_path = io.path("stderr");
    write_file(in_path, options.input);
    // Elsewhere than the build machine, the binary can be named at run time.
    const char* chosen = std::getenv("SRCMEND_BINARY");
    std::string binary = windows_path(!options.binary.empty() ? options.binary
                                      : chosen && *chosen     ? chosen
                                                              : SRCMEND_BINARY);
    std::string command = quote(binary);
    for (const std::string& arg : args)
        command += " " + quote(arg);

    HANDLE in = inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = plumbed(options.in, in, in_path);
    startup.hStdOutput = plumbed(options.out, out, out_path);
    startup.hStdError = plumbed(options.err, err, err_path);
    PROCESS_INFORMATION process = {};
    // The wide command line: the tool sees every character as given.
    std::wstring wide_command = to_wide(command), cwd = to_wide(options.cwd);
    BOOL started = create_process(to_wide(binary), wide_command, TRUE,
                                  options.cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
    DWORD start_error = GetLastError();
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        if (handle && handle != in && handle != out && handle != err)
            CloseHandle(handle);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) {
        SetLastError(start_error);
        fail("start " + command);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    RunResult result;
    result.out = from_text_mode(read_file(out_path));
    result.err = from_text_mode(read_file(err_path));
    result.status = code == 0xFFFFFFFFu ? 255 : static_cast<int>(code);
    return result;
}

// What TerminateProcess leaves as the exit code: tells a kill from an exit.
constexpr UINT kKilled = 0xDEADu;

ToolRun::ToolRun(const std::vector<std::string>& args, const std::string& input_path) {
    const char* chosen = std::getenv("SRCMEND_BINARY");
    std::string binary = windows_path(chosen && *chosen ? chosen : SRCMEND_BINARY);
    std::string command = quote(binary);
    for (const std::string& arg : args)
        command += " " + quote(arg);
    HANDLE in = inheritable(input_path, GENERIC_READ, OPEN_EXISTING);
    HANDLE null = inheritable("NUL", GENERIC_WRITE, OPEN_EXISTING);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = null;
    startup.hStdError = null;
    PROCESS_INFORMATION process = {};
    std::wstring wide_command = to_wide(command);
    BOOL started = create_process(to_wide(binary), wide_command, TRUE, nullptr, &startup, &process);
    DWORD start_error = GetLastError();
    CloseHandle(in);
    CloseHandle(null);
    if (!started) {
        SetLastError(start_error);
        fail("start " + command);
    }
    CloseHandle(process.hThread);
    process_ = reinterpret_cast<long long>(process.hProcess);
}

ToolRun::~ToolRun() {
    if (!waited_) {
        kill();
        int status = 0;
        wait(&status);
    }
    CloseHandle(reinterpret_cast<HANDLE>(process_));
}

void ToolRun::kill() {
    if (!waited_)
        TerminateProcess(reinterpret_cast<HANDLE>(process_), kKilled);
}

bool ToolRun::wait(int* status) {
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    WaitForSingleObject(process, INFINITE);
    waited_ = true;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    *status = code == 0xFFFFFFFFu ? 255 : static_cast<int>(code);
    return code == kKilled;
}

std::uint64_t disk_size(const std::string& path) {
    ULARGE_INTEGER total = {};
    return GetDiskFreeSpaceExW(to_wide(path).c_str(), nullptr, &total, nullptr) ? total.QuadPart
                                                                                : 0;
}

std::uint64_t disk_room(const std::string& path) {
    ULARGE_INTEGER free_bytes = {};
    return GetDiskFreeSpaceExW(to_wide(path).c_str(), &free_bytes, nullptr, nullptr)
               ? free_bytes.QuadPart
               : 0;
}

bool mount_unix_tmpfs(const std::string& path, std::uint64_t bytes) {
    make_dirs(path);
    const std::string where = under_wine() ? unix_path(path) : "";
    if (where.empty())
        return false;
    start_program("Z:\\bin\\mount",
                  {"-t", "tmpfs", "-o", "size=" + std::to_string(bytes), "srcmend", where});
    // The build machine's program reports no exit here: its effect shows as
    // the folder's new size. Refused (not root): the size never changes.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (disk_size(path) == bytes)
            return true;
        Sleep(10);
    }
    return false;
}

void unmount_unix(const std::string& path) {
    const std::string where = unix_path(path);
    if (!where.empty())
        start_program("Z:\\bin\\umount", {"-l", where});
}

QuickFolder::QuickFolder(const std::string& path, int megabytes) : root_(path) {
    mounted_ = mount_unix_tmpfs(path, static_cast<std::uint64_t>(megabytes) << 20);
}

QuickFolder::~QuickFolder() {
    if (mounted_)
        unmount_unix(root_);
}

void write_exact(const std::string& path, const std::string& bytes) {
    make_dirs(path.substr(0, path.rfind('\\')));
    HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("create " + path);
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    ok = CloseHandle(file) && ok;
    if (!ok)
        fail("write " + path);
}

std::string read_exact(const std::string& path) {
    HANDLE file = CreateFileW(long_form(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        fail("open " + path);
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool path_exists(const std::string& path) {
    return GetFileAttributesW(long_form(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}
