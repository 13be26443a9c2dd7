// Fenwright's schemes and batch files: a scheme refuses exactly when a
// required field is empty and then leaves its output untouched; a batch
// file's lines and rows are read without harm whatever the bytes, and each
// row goes into the table's batch as the checked path would write it.
#include "batchexport.h"
#include "batchlayout.h"
#include "credentiallinereader.h"
#include "fuzzinput.h"
#include "mqttschemes.h"
#include "mqtttable.h"
#include "mqtttablefile.h"
#include "schemecatalog.h"
#include "utf8text.h"

#include <QBuffer>

#include <algorithm>

namespace {

MqttParameters sentinel()
{
    MqttParameters p;
    p.server = QStringLiteral("sentinel-server");
    p.userName = QStringLiteral("sentinel-user");
    p.password = QStringLiteral("sentinel-password");
    p.clientId = QStringLiteral("sentinel-client");
    p.subTopic = QStringLiteral("sentinel-sub");
    p.pubTopic = QStringLiteral("sentinel-pub");
    p.protocolType = MqttParameters::HuaweiIot;
    return p;
}

bool same(const MqttParameters &a, const MqttParameters &b)
{
    return a.lines() == b.lines();
}

void schemes(FuzzInput &in)
{
    const QVector<SchemeCatalog::Scheme> &all = SchemeCatalog::schemes();
    const SchemeCatalog::Scheme &scheme = all.at(in.byte() % all.size());
    // Each field present or absent, empty or not, as the input says.
    SchemeCatalog::Fields fields;
    const uint8_t presence = in.byte();
    for (int i = 0; i < scheme.fields.size(); ++i) {
        const QString value = in.text();
        if (!(presence & (1u << (i % 8))))
            fields.insert(scheme.fields.at(i).name, value);
    }
    MqttParameters out = sentinel();
    const bool generated = scheme.generate(fields, &out);
    const bool missing = !SchemeCatalog::missingFields(scheme, fields).isEmpty();
    FUZZ_CHECK(generated == !missing);
    if (!generated) {
        FUZZ_CHECK(same(out, sentinel()));
        return;
    }
    const QStringList lines = out.lines();
    FUZZ_CHECK(lines.size() == 9);
    // A value without a line break gives nine lines that stay nine.
    if (SchemeCatalog::fieldsWithLineBreak(fields).isEmpty()) {
        for (const QString &line : lines)
            FUZZ_CHECK(!SchemeCatalog::hasLineBreak(line));
    }
}

// The table's quick row path takes a row only as the checked path writes it,
// and leaves it only for a value that is not plain ASCII, may break the
// configurator's command, or a server the checked path refuses.
void quickRowAgrees(const QString &deviceNumber, const MqttParameters &parameters)
{
    MqttTableFile::RowBatch quick;
    const bool taken = MqttTableFile::appendRow(deviceNumber, parameters, &quick);
    const QStringList values = MqttTable::rowValues(deviceNumber, parameters);
    const bool refused = !MqttTable::rowProblem(values).isEmpty();
    if (taken) {
        FUZZ_CHECK(!refused);
        MqttTableFile::RowBatch checked;
        MqttTableFile::appendRow(values, &checked);
        FUZZ_CHECK(quick.bytes == checked.bytes && quick.ends == checked.ends);
        FUZZ_CHECK(quick.rows == 1);
        return;
    }
    FUZZ_CHECK(quick.bytes.isEmpty() && quick.ends.empty() && quick.rows == 0);
    if (refused)
        return;
    const QString all = values.join(QString());
    const bool needsLook = std::any_of(all.cbegin(), all.cend(), [](QChar c) {
        return c.unicode() > 0x7F || c == QLatin1Char('<');
    });
    FUZZ_CHECK(needsLook);
}

void batch(FuzzInput &in)
{
    const QVector<SchemeCatalog::Scheme> &all = SchemeCatalog::schemes();
    const SchemeCatalog::Scheme &scheme = all.at(in.byte() % all.size());
    QByteArray file = in.rest();
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    CredentialLineReader reader(&buffer, BatchExport::MaxLineBytes);
    BatchLayout layout(scheme);
    QString line;
    bool headerRead = false;
    int lines = 0;
    CredentialLineReader::Status status;
    while ((status = reader.nextText(&line)) == CredentialLineReader::Status::Line) {
        ++lines;
        FUZZ_CHECK(reader.lineNumber() == lines);
        FUZZ_CHECK(!line.contains(QLatin1Char('\n')));
        const QStringList cells = line.split(QLatin1Char(','));
        QString error;
        if (!headerRead) {
            headerRead = layout.readHeader(cells, &error);
            FUZZ_CHECK(headerRead == error.isEmpty());
            if (headerRead) {
                for (int i = 0; i < layout.cellCount(); ++i)
                    layout.cellColumn(i);
                for (const QString &field : layout.fileFields())
                    layout.columnName(field);
            }
            continue;
        }
        QString deviceNumber;
        SchemeCatalog::Fields fields;
        if (layout.readRow(cells, &deviceNumber, &fields, &error)) {
            FUZZ_CHECK(cells.contains(deviceNumber));
            MqttParameters out = sentinel();
            if (scheme.generate(fields, &out))
                quickRowAgrees(deviceNumber, out);
        } else {
            FUZZ_CHECK(!error.isEmpty());
        }
    }
    if (status == CredentialLineReader::Status::NotUtf8) {
        const QByteArray &bytes = reader.lineBytes();
        FUZZ_CHECK(reader.invalidByte() >= 0 && reader.invalidByte() < bytes.size());
        FUZZ_CHECK(Utf8Text::firstInvalid(bytes.constData(), bytes.size()) == reader.invalidByte());
    }
    // Well-formed UTF-8 is whatever survives a round trip through text
    // (which drops a leading byte-order mark).
    const int invalid = Utf8Text::firstInvalid(file.constData(), file.size());
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray withoutBom = file.startsWith(bom) ? file.mid(bom.size()) : file;
    if (invalid < 0)
        FUZZ_CHECK(QString::fromUtf8(file.constData(), file.size()).toUtf8() == withoutBom);
    else
        FUZZ_CHECK(Utf8Text::firstInvalid(file.constData(), invalid) < 0);
}

} // namespace

FUZZ_WITHOUT_DEBUG_LINES

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    if (in.byte() & 1)
        schemes(in);
    else
        batch(in);
    return 0;
}
