// The virtual logger's --flash-image file. Byte 0 chooses: odd, the input is the image as it stands
// (magic, count and checksum checked by the loader); even, the rest is a list of sector records
// (u32 offset, 528 bytes) made into an image with a valid frame, so the loader and the filesystem
// behind it get past the checksum. An image that loads is mounted, exported and walked as the
// utility would, takes revolutions and a commit, and saves and loads back to the same sectors.
#include "Crc32.h"
#include "FilesystemFlash.h"
#include "FlashWalk.h"
#include "LittleEndian.h"

#include <QByteArray>
#include <array>

namespace {

QByteArray framedImage(const uint8_t *records, size_t size)
{
    const size_t count = size / 532;
    QByteArray image("VFLASH01");
    uint8_t n[4];
    LittleEndian::writeU32(n, uint32_t(count));
    image.append(reinterpret_cast<const char *>(n), 4);
    image.append(reinterpret_cast<const char *>(records), int(count * 532));
    LittleEndian::writeU32(n, Crc32::compute(reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size())));
    image.append(reinterpret_cast<const char *>(n), 4);
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    if (size < 1)
        return 0;
    const QByteArray image = (data[0] & 1) ? QByteArray(reinterpret_cast<const char *>(data + 1), int(size - 1))
                                           : framedImage(data + 1, size - 1);
    const QString path = Fuzz::writeScratch(QStringLiteral("flash.img"),
        reinterpret_cast<const uint8_t *>(image.constData()), size_t(image.size()));

    FlashConfig config;
    config.imagePath = path;
    FilesystemFlash flash(config);
    QString error;
    const int64_t now = 1700000000LL * 1000000000;
    if (!flash.initialize(now, &error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }

    std::array<uint8_t, 528> exported {};
    flash.exportState(exported.data());
    Fuzz::LocalFilesystem fs([&flash](uint32_t offset528, uint8_t *out) -> uint16_t {
        return uint16_t(flash.readSector(offset528, out));
    });
    Fuzz::walkFilesystem(fs, exported.data(), exported.size());

    // The logger keeps writing on whatever it mounted.
    flash.logRevolutions(now + 1000000000LL, 3);
    flash.commitNow();
    FUZZ_CHECK(flash.save(&error));
    // Saved images are sorted by sector, so the same contents give the same bytes.
    const QByteArray saved = Fuzz::readScratch(path);
    FilesystemFlash reloaded(config);
    FUZZ_CHECK(reloaded.initialize(now, &error));
    FUZZ_CHECK(reloaded.save(&error));
    FUZZ_CHECK(Fuzz::readScratch(path) == saved);
    return 0;
}
