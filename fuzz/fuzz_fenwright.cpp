// Fenwright's schemes and batch files: a scheme refuses exactly when a
// required field is empty and then leaves its output untouched; a batch
// file's lines and rows are read without harm whatever the bytes.
#include "batchlayout.h"
#include "batchlinereader.h"
#include "fuzzinput.h"
#include "mqttschemes.h"
#include "schemecatalog.h"

#include <QBuffer>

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

void batch(FuzzInput &in)
{
    const QVector<SchemeCatalog::Scheme> &all = SchemeCatalog::schemes();
    const SchemeCatalog::Scheme &scheme = all.at(in.byte() % all.size());
    QByteArray file = in.rest();
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    BatchLineReader reader(&buffer);
    BatchLayout layout(scheme);
    QString line;
    bool headerRead = false;
    int lines = 0;
    BatchLineReader::Status status;
    while ((status = reader.next(&line)) == BatchLineReader::Status::Line) {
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
            scheme.generate(fields, &out);
        } else {
            FUZZ_CHECK(!error.isEmpty());
        }
    }
    if (status == BatchLineReader::Status::NotUtf8) {
        const QByteArray &bytes = reader.lineBytes();
        FUZZ_CHECK(reader.invalidByte() >= 0 && reader.invalidByte() < bytes.size());
        FUZZ_CHECK(BatchLineReader::firstInvalidUtf8(bytes.constData(), bytes.size()) == reader.invalidByte());
    }
    // Well-formed UTF-8 is whatever survives a round trip through text
    // (which drops a leading byte-order mark).
    const int invalid = BatchLineReader::firstInvalidUtf8(file.constData(), file.size());
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray withoutBom = file.startsWith(bom) ? file.mid(bom.size()) : file;
    if (invalid < 0)
        FUZZ_CHECK(QString::fromUtf8(file.constData(), file.size()).toUtf8() == withoutBom);
    else
        FUZZ_CHECK(BatchLineReader::firstInvalidUtf8(file.constData(), invalid) < 0);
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
