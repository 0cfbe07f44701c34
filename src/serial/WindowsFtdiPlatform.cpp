/*
 * Gives the FTDI repair code its access to Windows: registry values under HKEY_LOCAL_MACHINE, an
 * elevated run of this same program, and FTDI's D2XX library. Registry work starts with openKey(),
 * whose handle goes to the read, write and enumerate methods and back to closeKey(). loadD2xx()
 * returns a wrapper that owns the loaded library and the function pointers taken from it. Failures
 * come back as false or null, with no reason attached.
 */
#include "WindowsFtdiPlatform.h"

#include "FtdiRepair.h"

#include <QLibrary>
#include <QThread>

#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

namespace {

// A RegKey is the HKEY that openKey() returned, carried as a plain handle, so the cast merely
// restores its type.
HKEY toHkey(FtdiPlatform::RegKey key)
{
    return static_cast<HKEY>(key);
}

// The pointer leads into the string's own buffer, so it is valid only while `text` lives
// unchanged. The cast works because wchar_t is 16 bits wide on Windows.
LPCWSTR wide(const QString &text)
{
    return reinterpret_cast<LPCWSTR>(text.utf16());
}

// Null for an empty sub path, so the value is read from the key itself.
LPCWSTR widePathOrNull(const QString &text)
{
    return text.isEmpty() ? nullptr : wide(text);
}

// The D2XX entry points used here, as the library exports them.
using FtHandle = void *;
using FtStatus = ULONG;
using FtOpenFunction = FtStatus(WINAPI *)(int deviceNumber, FtHandle *handle);
using FtHandleFunction = FtStatus(WINAPI *)(FtHandle handle);

// The function pointers are usable only while m_library stays loaded, so both live in one object.
// Check hasEntryPoints() before calling open(), cycleDevicePort() or close(), which call through
// the pointers directly.
class WindowsD2xxLibrary : public FtdiD2xxLibrary {
public:
    // Resolves through m_library, since the parameter has already been moved from. An export that
    // is missing leaves its pointer null.
    explicit WindowsD2xxLibrary(std::unique_ptr<QLibrary> library)
        : m_library(std::move(library))
    {
        m_open = reinterpret_cast<FtOpenFunction>(m_library->resolve("FT_Open"));
        m_cycle = reinterpret_cast<FtHandleFunction>(m_library->resolve("FT_CycleDevicePort"));
        m_close = reinterpret_cast<FtHandleFunction>(m_library->resolve("FT_Close"));
    }
    // QLibrary's destructor does not unload the library, so it is asked for here.
    ~WindowsD2xxLibrary() override { m_library->unload(); }

    bool hasEntryPoints() const override { return m_open && m_cycle && m_close; }
    unsigned long open(int deviceIndex, void **handle) override { return m_open(deviceIndex, handle); }
    unsigned long cycleDevicePort(void *handle) override { return m_cycle(handle); }
    unsigned long close(void *handle) override { return m_close(handle); }

private:
    std::unique_ptr<QLibrary> m_library;
    FtOpenFunction m_open = nullptr;
    FtHandleFunction m_cycle = nullptr;
    FtHandleFunction m_close = nullptr;
};

} // namespace

// Opens an existing key below HKEY_LOCAL_MACHINE and creates none. Null covers a missing key and
// refused access alike; any other result must go to closeKey().
FtdiPlatform::RegKey WindowsFtdiPlatform::openKey(const QString &path, KeyAccess access)
{
    const REGSAM sam = access == KeyAccess::Read ? KEY_READ : (KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path), 0, sam, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void WindowsFtdiPlatform::closeKey(RegKey key)
{
    RegCloseKey(toHkey(key));
}

// Callers count `index` up from 0 until false comes back, which means the end of the list or an
// error.
bool WindowsFtdiPlatform::subkeyName(RegKey key, int index, QString *name)
{
    wchar_t buffer[256]; // key names are at most 255 characters
    // In: the buffer's size with room for the terminator, 255 + 1. Out: the name's length without
    // it.
    DWORD length = 256;
    if (RegEnumKeyExW(
            toHkey(key), static_cast<DWORD>(index), buffer, &length, nullptr, nullptr, nullptr, nullptr)
        != ERROR_SUCCESS)
        return false;
    *name = QString::fromWCharArray(buffer, static_cast<int>(length));
    return true;
}

// A value of another type or one larger than maxBytes gives false and leaves *value as it was.
bool WindowsFtdiPlatform::readString(
    RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QString *value)
{
    // Sized in characters while maxBytes counts bytes: 512 gives 256 + 1 elements, and an odd 5
    // gives 2 + 1, still enough for 5 bytes.
    std::vector<wchar_t> buffer(static_cast<size_t>(maxBytes) / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(maxBytes);
    if (RegGetValueW(toHkey(key), widePathOrNull(subPath), wide(valueName), RRF_RT_REG_SZ, nullptr,
            buffer.data(), &size)
        != ERROR_SUCCESS)
        return false;
    // RegGetValue terminates strings; the extra element guards against a value that filled the buffer.
    *value = QString::fromWCharArray(buffer.data());
    return true;
}

bool WindowsFtdiPlatform::readBinary(
    RegKey key, const QString &subPath, const QString &valueName, int maxBytes, QByteArray *value)
{
    QByteArray buffer(maxBytes, '\0');
    DWORD size = static_cast<DWORD>(maxBytes);
    if (RegGetValueW(toHkey(key), widePathOrNull(subPath), wide(valueName), RRF_RT_REG_BINARY, nullptr,
            buffer.data(), &size)
        != ERROR_SUCCESS)
        return false;
    // `size` now holds the value's real length: 10 bytes read with a maxBytes of 256 leave an
    // array of 10, without the zero padding.
    buffer.resize(static_cast<int>(size));
    *value = buffer;
    return true;
}

bool WindowsFtdiPlatform::writeBinary(RegKey key, const QString &valueName, const QByteArray &value)
{
    return RegSetValueExW(toHkey(key), wide(valueName), 0, REG_BINARY,
               reinterpret_cast<const BYTE *>(value.constData()), static_cast<DWORD>(value.size()))
        == ERROR_SUCCESS;
}

// Blocks until the elevated copy ends, however long that takes. False means it never started, for
// instance because the prompt was declined, and *exitStatus is then untouched; true says only that
// it ran, and *exitStatus tells how it went.
bool WindowsFtdiPlatform::runSelfElevated(const QString &parameters, int *exitStatus)
{
    std::vector<wchar_t> program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    // A path that does not fit is cut and reported with the full buffer size, hence >= and not
    // just the test for 0.
    if (length == 0 || length >= program.size())
        return false;

    // The shell may use COM for the elevation prompt; this runs on a worker thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    // Asks for the process handle, which is needed for the wait and the exit code and has to be
    // closed here.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = program.data();
    info.lpParameters = wide(parameters);
    info.lpDirectory = nullptr;
    info.nShow = SW_HIDE;
    const bool started = ShellExecuteExW(&info) && info.hProcess;

    if (started) {
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 1;
        // An exit code that cannot be read counts as 1, so it is not mistaken for success.
        if (!GetExitCodeProcess(info.hProcess, &code))
            code = 1;
        CloseHandle(info.hProcess);
        *exitStatus = static_cast<int>(code);
    }
    // Balances only a successful CoInitializeEx, which includes S_FALSE for a thread already
    // initialised. If the thread has another COM mode the call failed, and there is nothing to
    // undo.
    if (SUCCEEDED(com))
        CoUninitialize();
    return started;
}

// `ms` must not be negative: the unsigned cast would turn -1 into a wait of weeks.
void WindowsFtdiPlatform::sleepMs(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// Null when the system folder, the path or the load fails. A library that loads may still lack an
// export, which hasEntryPoints() tells.
std::unique_ptr<FtdiD2xxLibrary> WindowsFtdiPlatform::loadD2xx()
{
    // By full path from the system folder only: this runs elevated (see d2xxLibraryPath).
    std::vector<wchar_t> folder(MAX_PATH + 1, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size())
        return nullptr;
    const QString path = d2xxLibraryPath(QString::fromWCharArray(folder.data(), static_cast<int>(length)));
    if (path.isEmpty())
        return nullptr;
    auto library = std::make_unique<QLibrary>(path);
    if (!library->load())
        return nullptr;
    return std::make_unique<WindowsD2xxLibrary>(std::move(library));
}

QString WindowsFtdiPlatform::portAdvice(const QString &)
{
    return QString();
}

// Built on the first call and kept until the program ends; callers share the one object and must
// not delete it.
FtdiPlatform &systemFtdiPlatform()
{
    static WindowsFtdiPlatform platform;
    return platform;
}
