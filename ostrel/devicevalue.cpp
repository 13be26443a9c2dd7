/*
 * Finds a window field's object name by scanning the device value rows.
 */
#include "devicevalue.h"

namespace DeviceValues {

const char *fieldName(quint8 field)
{
    // Field 0 serves both MAC and IMEI under one name, so the first match is enough.
    for (const DeviceValueRow &r : Rows) {
        if (r.field == field)
            return r.fieldName;
    }
    return row(DeviceValue::DeviceNumber).fieldName;
}

} // namespace DeviceValues
