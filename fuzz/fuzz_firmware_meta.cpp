// A firmware image file: any bytes give one of the load statuses, and an image that loads can be
// written again from its fields and payload and reads back the same.
#include "FirmwareMeta.h"
#include "FuzzSupport.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    FirmwareMeta meta;
    meta.loadData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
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
    FUZZ_CHECK(again.strings() == meta.strings());
    return 0;
}
