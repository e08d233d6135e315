#include "XlsxWorkbook_p.h"

#include <QFile>

#include <set>

namespace xlsx {
using namespace detail;

// Reads the file and opens it as an archive; a package past the bounds of the container (the
// file's size, the number of its entries, their unpacked size) is refused before any part is
// read.
bool Workbook::Impl::openArchive(QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл: %1").arg(path);
        return false;
    }
    if (file.size() > limits.maxFileBytes) {
        *error = QStringLiteral("Книга слишком велика: %1").arg(path);
        return false;
    }
    zip.bytes = file.readAll();
    file.close();

    zip_error_t zerr;
    zip_error_init(&zerr);
    zip_source_t *source = zip_source_buffer_create(zip.bytes.constData(),
                                                    static_cast<zip_uint64_t>(zip.bytes.size()), 0, &zerr);
    if (source)
        zip.archive = zip_open_from_source(source, ZIP_RDONLY, &zerr);
    zip_error_fini(&zerr);
    if (!zip.archive) {
        if (source)
            zip_source_free(source);
        *error = notWorkbook(path);
        return false;
    }

    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    if (count > limits.maxEntries) {
        *error = QStringLiteral("Книга содержит слишком много частей: %1").arg(path);
        return false;
    }
    qint64 unpacked = 0;
    // Parts are found by name without regard to case: two of one name would make what is
    // read and what is written back differ.
    std::set<QString> names;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.archive, static_cast<zip_uint64_t>(i), 0, &st) != 0
            || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_NAME)) {
            *error = notWorkbook(path);
            return false;
        }
        if (!names.insert(QString::fromUtf8(st.name).toLower()).second) {
            *error = damaged(path);
            return false;
        }
        if (st.size > static_cast<zip_uint64_t>(limits.maxUnpackedBytes)
            || (unpacked += static_cast<qint64>(st.size)) > limits.maxUnpackedBytes) {
            *error = QStringLiteral("Книга слишком велика: %1").arg(path);
            return false;
        }
    }
    return true;
}

bool Workbook::Impl::hasPart(const std::string &name) const
{
    return zip_name_locate(zip.archive, name.c_str(), ZIP_FL_NOCASE) >= 0;
}

// The unpacked size of an entry, refused past the bound of one part.
bool Workbook::Impl::entrySize(zip_uint64_t index, zip_uint64_t *size, QString *error) const
{
    zip_stat_t st;
    if (zip_stat_index(zip.archive, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        if (error)
            *error = notWorkbook(path);
        return false;
    }
    if (st.size > static_cast<zip_uint64_t>(limits.maxPartBytes)) {
        if (error)
            *error = tooLarge(path);
        return false;
    }
    *size = st.size;
    return true;
}

// Reads exactly `size` bytes of an entry; reading never goes past them.
bool Workbook::Impl::readEntryInto(zip_uint64_t index, char *data, zip_uint64_t size, QString *error) const
{
    zip_file_t *file = zip_fopen_index(zip.archive, index, 0);
    if (!file) {
        if (error)
            *error = notWorkbook(path);
        return false;
    }
    zip_uint64_t done = 0;
    while (done < size) {
        const zip_int64_t n = zip_fread(file, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<zip_uint64_t>(n);
    }
    const bool ok = done == size && zip_fclose(file) == 0;
    if (!ok) {
        if (error)
            *error = notWorkbook(path);
        return false;
    }
    return true;
}

// Writes every entry of the package as it came: the parts of `replaced` from their new XML,
// deflated anew, and the part `dropped` left out.
bool Workbook::Impl::copyEntries(zip_t *out, const std::map<std::string, std::string> &replaced,
                                 const std::string &dropped) const
{
    const zip_int64_t count = zip_get_num_entries(zip.archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(zip.archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        const QString qname = QString::fromUtf8(name);
        if (!dropped.empty() && qname.compare(QString::fromStdString(dropped), Qt::CaseInsensitive) == 0)
            continue;
        zip_source_t *source = nullptr;
        bool compress = false;
        for (const auto &[part, data] : replaced) {
            if (qname.compare(QString::fromStdString(part), Qt::CaseInsensitive) == 0) {
                source = zip_source_buffer(out, data.data(), data.size(), 0);
                compress = true;
                break;
            }
        }
        if (!compress)
            source = zip_source_zip(out, zip.archive, static_cast<zip_uint64_t>(i), 0, 0, -1);
        if (!source)
            return false;
        const zip_int64_t added = zip_file_add(out, name, source, ZIP_FL_ENC_GUESS);
        if (added < 0) {
            zip_source_free(source);
            return false;
        }
        if (compress)
            zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 0);
    }
    return true;
}

bool detail::addEntry(zip_t *out, const char *name, zip_source_t *source)
{
    if (!source)
        return false;
    if (zip_file_add(out, name, source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return false;
    }
    return true;
}

} // namespace xlsx
