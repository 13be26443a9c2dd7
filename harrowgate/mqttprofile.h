#pragma once

#include <QMetaType>
#include <QString>

// The MQTT profile as the operator sees it: the nine line edits of the
// configurator, in their order on the form, and the "show encrypted on read"
// box whose state travels to the speaker as bit 4 of the session flags.
struct MqttProfile
{
    // The line edits, in form order; also the order of columns 1 to 9 of a
    // profile database row.
    enum Field : int
    {
        Server, // "port,host"
        UserName,
        Password,
        ClientId, // in database mode: the scanned device number
        SubTopic,
        PubTopic,
        KeepAlive,
        CleanSession,
        ProtocolType,
        FieldCount
    };

    QString server;
    QString userName;
    QString password;
    QString clientId;
    QString subTopic;
    QString pubTopic;
    QString keepAlive;
    QString cleanSession;
    QString protocolType;
    bool encrypted = false;

    QString value(Field field) const;
    void setValue(Field field, const QString &text);
    // The field's label on the form, without its colon: what a status text
    // names when the field is wrong.
    static QString label(Field field);

    bool operator==(const MqttProfile &other) const;
    bool operator!=(const MqttProfile &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(MqttProfile)
