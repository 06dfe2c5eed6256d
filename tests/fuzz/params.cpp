// The params.txt reader and the "params" value of the movies listing. The
// input is read twice: as a stored params.txt, and as lines taken in pairs
// for the keys and values of a params.txt to write and read back.
#include "fuzzcheck.h"

#include "library/moviefolder.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

// The listing's value: one JSON object, without a raw control character
// anywhere (a strict JSON reader refuses those in strings).
QJsonObject listedObject(const QString &sStored)
{
    const QString sJson = MovieFolder::paramsJson(sStored, MovieFolder::escapeChainQuotes(sStored));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(sJson.toUtf8(), &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    for (const QChar c : sJson)
        FUZZ_CHECK(c.unicode() >= 0x20);
    return document.object();
}

// Compared by walking the object: Qt 6.4's QJsonObject::value() misses a key
// of some parsed objects (seen with keys of replacement characters beside
// keys written with \u escapes), although the object holds it.
bool holds(const QJsonObject &object, const QHash<QString, QString> &hParams)
{
    if (object.size() != hParams.size())
        return false;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto found = hParams.constFind(it.key());
        if (found == hParams.cend() || !it.value().isString() || it.value().toString() != found.value())
            return false;
    }
    return true;
}

void checkStored(const QString &sStored)
{
    const QJsonObject object = listedObject(sStored);
    MovieFolder::Entries entries;
    if (!MovieFolder::parseParams(sStored, &entries))
        return;
    QHash<QString, QString> hParams;
    for (const auto &entry : entries)
        hParams.insert(entry.first, entry.second);
    // A file in the layout is listed with exactly its entries.
    if (hParams.size() == entries.size())
        FUZZ_CHECK(holds(object, hParams));
}

void checkWritten(const QString &sText)
{
    const QStringList lines = sText.split(u'\n');
    QHash<QString, QString> hParams;
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2) {
        // Nothing in params.txt is escaped: a quote can end a key or value early,
        // and a key or value that is exactly what lies between the quotes of
        // a separator (" ,  " between entries, ": " between key and value)
        // makes one with its own quotes.
        const auto ambiguous = [](const QString &sText) {
            return sText.contains(u'"') || sText == QLatin1String(" ,  ") || sText == QLatin1String(": ");
        };
        if (ambiguous(lines.at(i)) || ambiguous(lines.at(i + 1)))
            continue;
        hParams.insert(lines.at(i), lines.at(i + 1));
    }
    const QString sStored = MovieFolder::paramsText(hParams);
    MovieFolder::Entries entries;
    FUZZ_CHECK(MovieFolder::parseParams(sStored, &entries));
    FUZZ_CHECK(entries.size() == hParams.size());
    for (const auto &entry : entries)
        FUZZ_CHECK(hParams.contains(entry.first) && hParams.value(entry.first) == entry.second);
    FUZZ_CHECK(holds(listedObject(sStored), hParams));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t iSize)
{
    const QString sText = QString::fromUtf8(reinterpret_cast<const char *>(pData), static_cast<qsizetype>(iSize));
    checkStored(sText);
    checkWritten(sText);
    return 0;
}
