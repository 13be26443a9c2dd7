#include "portplatform_win.h"

#include "discoverylog.h"

#include <QCoreApplication>
#include <QVector>

#include <windows.h>
// windows.h first: the SetupAPI and broadcast headers build on its types.
#include <dbt.h>
#include <setupapi.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>

namespace {

// GUID_DEVINTERFACE_COMPORT, spelled out so no GUID library is needed.
const GUID ComPortInterfaceClass = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

constexpr UINT DeviceChangeMessage = 0x0219; // WM_DEVICECHANGE
constexpr DWORD FriendlyNameUnits = 260;     // 520 bytes of UTF-16

// What the code below takes from the Windows headers, against the values
// Microsoft documents for SetupAPI, dbt.h and winuser.h. A header that
// differs would make SetupAPI refuse the structures (a wrong cbSize is
// ERROR_INVALID_USER_BUFFER) or the broadcast be misread.
static_assert(DeviceChangeMessage == WM_DEVICECHANGE, "WM_DEVICECHANGE is 0x0219");
static_assert(DIGCF_PRESENT == 0x02 && DIGCF_DEVICEINTERFACE == 0x10,
              "the interface scan opens its set with the flags 0x12");
static_assert(SPDRP_DEVICEDESC == 0x00 && SPDRP_FRIENDLYNAME == 0x0C,
              "SetupAPI registry property codes");
static_assert(DBT_DEVICEARRIVAL == DeviceChange::Arrival &&
                  DBT_DEVICEREMOVECOMPLETE == DeviceChange::RemoveComplete &&
                  DBT_DEVICETYPESPECIFIC == DeviceChange::TypeSpecific,
              "DeviceChange carries the broadcast's event codes as they are");
static_assert(DBT_DEVICEARRIVAL == 0x8000 && DBT_CUSTOMEVENT == 0x8006,
              "events 0x8000 to 0x8006 point lParam at a broadcast header");
static_assert(DBT_DEVTYP_VOLUME == DeviceChange::VolumeType &&
                  DBT_DEVTYP_PORT == DeviceChange::PortType,
              "DeviceChange carries the header's device type as it is");
// Broadcast structures: three DWORDs of header, then the type's own fields.
static_assert(sizeof(DEV_BROADCAST_HDR) == 12, "DEV_BROADCAST_HDR is 12 bytes");
static_assert(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) == 12,
              "a port broadcast's name follows its header");
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask) == 12 &&
                  offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) == 16 &&
                  sizeof(DEV_BROADCAST_VOLUME) == 20,
              "DEV_BROADCAST_VOLUME layout");
static_assert(sizeof(WCHAR) == 2, "UTF-16 units");
// SetupAPI's structures are packed to 8 bytes on 64-bit Windows and to 1
// byte on 32-bit Windows; cbSize must be exactly what the system expects.
#ifdef _WIN64
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "SP_DEVINFO_DATA is 32 bytes on 64-bit Windows");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32,
              "SP_DEVICE_INTERFACE_DATA is 32 bytes on 64-bit Windows");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8,
              "SP_DEVICE_INTERFACE_DETAIL_DATA_W's cbSize is 8 on 64-bit Windows");
#else
static_assert(sizeof(SP_DEVINFO_DATA) == 28, "SP_DEVINFO_DATA is 28 bytes on 32-bit Windows");
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28,
              "SP_DEVICE_INTERFACE_DATA is 28 bytes on 32-bit Windows");
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6,
              "SP_DEVICE_INTERFACE_DETAIL_DATA_W's cbSize is 6 on 32-bit Windows");
#endif
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == sizeof(DWORD),
              "the device path follows cbSize");

// The friendly name, or the device description when there is none.
QString friendlyName(HDEVINFO set, SP_DEVINFO_DATA *device)
{
    // One unit more than is read, so the text always ends in a NUL even when
    // the property fills the whole read.
    WCHAR buffer[FriendlyNameUnits + 1] = {};
    const DWORD bytes = FriendlyNameUnits * sizeof(WCHAR);
    if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<PBYTE>(buffer), bytes, nullptr)) {
        std::fill(buffer, buffer + FriendlyNameUnits + 1, WCHAR(0));
        SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_DEVICEDESC, nullptr,
                                          reinterpret_cast<PBYTE>(buffer), bytes, nullptr);
        buffer[FriendlyNameUnits] = 0;
    }
    return QString::fromWCharArray(buffer);
}

// The device path of the device's COM-port interface; false when there is
// none or it cannot be read.
bool devicePath(HDEVINFO set, SP_DEVINFO_DATA *device, QString *path)
{
    SP_DEVICE_INTERFACE_DATA interfaceData = {};
    interfaceData.cbSize = sizeof(interfaceData);
    if (!SetupDiEnumDeviceInterfaces(set, device, &ComPortInterfaceClass, 0, &interfaceData))
        return false;
    DWORD required = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, nullptr, 0, &required, nullptr);
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
        return false;
    // Sized to the path the system reports, in 8-byte units for alignment.
    QVector<quint64> buffer(int((required + sizeof(quint64)) / sizeof(quint64)), 0);
    auto *detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W *>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(set, &interfaceData, detail, required, nullptr, nullptr))
        return false;
    const std::size_t units =
        (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(WCHAR);
    *path = QString::fromWCharArray(detail->DevicePath, int(wcsnlen(detail->DevicePath, units)));
    return true;
}

// Only these events point lParam at a broadcast header.
bool carriesHeader(WPARAM event)
{
    return event >= DBT_DEVICEARRIVAL && event <= DBT_CUSTOMEVENT;
}

} // namespace

PortPlatform *PortPlatform::createSystem(QObject *parent)
{
    return new WinPortPlatform(parent);
}

WinPortPlatform::WinPortPlatform(QObject *parent) : PortPlatform(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

WinPortPlatform::~WinPortPlatform()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WinPortPlatform::interfaceCandidates(QList<PortCandidate> *candidates)
{
    candidates->clear();
    HDEVINFO set = SetupDiGetClassDevsW(&ComPortInterfaceClass, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return false;
    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        if (!SetupDiEnumDeviceInfo(set, index, &device))
            break;
        PortCandidate candidate;
        candidate.friendlyName = friendlyName(set, &device);
        // A device whose interface cannot be read ends the scan.
        if (!devicePath(set, &device, &candidate.devicePath))
            break;
        candidates->append(candidate);
    }
    SetupDiDestroyDeviceInfoList(set);
    return true;
}

QList<PortIdentity> WinPortPlatform::identities()
{
    return PortIdentity::availablePorts();
}

bool WinPortPlatform::nativeEventFilter(const QByteArray &eventType, void *message, long *result)
{
    Q_UNUSED(result)
    if (eventType != "windows_generic_MSG" || !message)
        return false;
    const MSG *msg = static_cast<const MSG *>(message);
    if (msg->message != DeviceChangeMessage)
        return false;

    // Every top-level window of the application (dialogs, the main window)
    // receives its own copy of the broadcast; one copy is one change.
    if (!hasMainWindow()) {
        if (!m_warnedNoWindow) {
            m_warnedNoWindow = true;
            qCWarning(lcPortDiscovery)
                << "no main window handed to the port platform: device changes ignored";
        }
        return false;
    }
    if (!isMainWindow(reinterpret_cast<quintptr>(msg->hwnd)))
        return false;

    // lParam is valid only during the message: copy what is needed. The work
    // the change causes runs later from the event loop (reportChange), so
    // the broadcast's sender is not kept waiting.
    DeviceChange change;
    change.event = quint32(msg->wParam);
    const auto *header = reinterpret_cast<const DEV_BROADCAST_HDR *>(msg->lParam);
    if (carriesHeader(msg->wParam) && header && header->dbch_size >= sizeof(DEV_BROADCAST_HDR)) {
        change.deviceType = header->dbch_devicetype;
        if (header->dbch_devicetype == DBT_DEVTYP_PORT &&
            header->dbch_size > offsetof(DEV_BROADCAST_PORT_W, dbcp_name)) {
            const auto *port = reinterpret_cast<const DEV_BROADCAST_PORT_W *>(header);
            const std::size_t units =
                (header->dbch_size - offsetof(DEV_BROADCAST_PORT_W, dbcp_name)) / sizeof(WCHAR);
            change.portName =
                QString::fromWCharArray(port->dbcp_name, int(wcsnlen(port->dbcp_name, units)));
        } else if (header->dbch_devicetype == DBT_DEVTYP_VOLUME &&
                   header->dbch_size >= sizeof(DEV_BROADCAST_VOLUME)) {
            change.volumeFlags = reinterpret_cast<const DEV_BROADCAST_VOLUME *>(header)->dbcv_flags;
        }
    }
    qCDebug(lcPortDiscovery) << "device change" << Qt::hex << change.event;
    reportChange(change);
    // Default processing must go on.
    return false;
}
