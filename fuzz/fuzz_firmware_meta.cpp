// A firmware image file: any bytes give one of the load statuses, and an image that loads can be
// written again from its fields and payload and reads back the same.
#include "FirmwareMeta.h"
#include "FuzzSupport.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

// The image with a correct digest, so that mutations get past the checksum to the fields.
QByteArray sealed(QByteArray image)
{
    if (image.size() < FirmwareMeta::MetaSize)
        return image;
    const int meta = image.size() - FirmwareMeta::MetaSize;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(image.constData(), meta + FirmwareMeta::DigestOffset);
    image.replace(meta + FirmwareMeta::DigestOffset, FirmwareMeta::DigestSize, hash.result());
    return image;
}

} // namespace

// Byte 0: odd, the rest is the image as it stands; even, the rest with its digest made correct.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    if (size < 1)
        return 0;
    QByteArray image(reinterpret_cast<const char *>(data + 1), int(size - 1));
    if (!(data[0] & 1))
        image = sealed(image);
    size = size_t(image.size());
    FirmwareMeta meta;
    meta.loadData(image);
    const FirmwareMeta::LoadStatus status = meta.loadStatus();
    FUZZ_CHECK(status == FirmwareMeta::LoadStatus_Success || status == FirmwareMeta::LoadStatus_BadMetaHeader
        || status == FirmwareMeta::LoadStatus_ChecksumFailure || status == FirmwareMeta::LoadStatus_IOError);
    if (status != FirmwareMeta::LoadStatus_Success)
        return 0;
    FUZZ_CHECK(size >= size_t(FirmwareMeta::MetaSize));
    FUZZ_CHECK(meta.payload().size() == int(size) - FirmwareMeta::MetaSize);

    FirmwareMeta made;
    made.setPayload(meta.payload());
    made.setMajor(meta.major());
    made.setMinor(meta.minor());
    made.setPatchLevel(meta.patchlevel());
    made.setFlags(meta.flags());
    made.setStrings(meta.strings());
    made.generateChecksum();
    const QString path = Fuzz::scratchPath(QStringLiteral("made.fw"));
    FUZZ_CHECK(made.save(QUrl::fromLocalFile(path).toString()));

    FirmwareMeta again;
    again.loadData(Fuzz::readScratch(path));
    FUZZ_CHECK(again.loadStatus() == FirmwareMeta::LoadStatus_Success);
    FUZZ_CHECK(again.payload() == meta.payload());
    FUZZ_CHECK(again.major() == meta.major() && again.minor() == meta.minor());
    FUZZ_CHECK(again.patchlevel() == meta.patchlevel() && again.flags() == meta.flags());
    // A description that re-encodes longer than its field (replacement marks for bad UTF-8) is cut
    // at a character boundary.
    if (meta.strings().toUtf8().size() <= FirmwareMeta::StringsSize)
        FUZZ_CHECK(again.strings() == meta.strings());
    else
        FUZZ_CHECK(meta.strings().startsWith(again.strings()) && again.strings().toUtf8().size() <= FirmwareMeta::StringsSize);
    return 0;
}
