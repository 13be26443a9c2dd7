#pragma once

#include <QMetaType>
#include <QtGlobal>

// A value the updater reads from a speaker. Each has one meaning; a speaker
// kind whose query does not read a value leaves it unfilled.
enum class DeviceValue : quint8
{
    DeviceNumber,
    Mac,
    Imei,
    Iccid,
    FirmwareVersion,
    AudioVersion,
    Count,
};

Q_DECLARE_METATYPE(DeviceValue)

// Where one device value is shown, in the window and on the command line.
struct DeviceValueRow
{
    DeviceValue value;
    // The window's field number, the type of the worker's ui_set_mac_text.
    // Values that share a field are read from different kinds of speaker.
    quint8 field;
    // The field's object name in the window's form.
    const char *fieldName;
    // The value's name in ostrel-cli's identity line.
    const char *label;
    // The window empties the field when a job starts. The device number
    // stays until a speaker answers with another.
    bool clearedOnStart;
};

// Every device value once, in DeviceValue's order, which is also the order
// in which ostrel-cli prints a speaker's values.
namespace DeviceValues {

inline constexpr DeviceValueRow Rows[] = {
    {DeviceValue::DeviceNumber, 3, "deviceSN", "device number", false},
    {DeviceValue::Mac, 0, "ap_mac", "MAC", true},
    {DeviceValue::Imei, 0, "ap_mac", "IMEI", true},
    {DeviceValue::Iccid, 2, "v_version", "ICCID", true},
    {DeviceValue::FirmwareVersion, 1, "sta_mac", "version", true},
    {DeviceValue::AudioVersion, 2, "v_version", "audio version", true},
};

inline constexpr int Count = int(DeviceValue::Count);

constexpr bool rowsInValueOrder()
{
    if (int(sizeof(Rows) / sizeof(Rows[0])) != Count)
        return false;
    for (int i = 0; i < Count; ++i) {
        if (int(Rows[i].value) != i)
            return false;
    }
    return true;
}
static_assert(rowsInValueOrder(), "one row per device value, in the enum's order");

constexpr const DeviceValueRow &row(DeviceValue value)
{
    return Rows[int(value)];
}

// The object name of the window field with this number. A number no row
// uses goes to the device number's field, where the window has always put
// values of an unknown type.
const char *fieldName(quint8 field);

} // namespace DeviceValues
