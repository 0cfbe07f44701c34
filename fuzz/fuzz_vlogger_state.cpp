// The virtual logger's --state file: any text either loads or is refused with a reason, and what
// loads is written back and reads the same.
#include "FuzzSupport.h"
#include "StateStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Fuzz::quietLog();
    const QString path = Fuzz::writeScratch(QStringLiteral("state.json"), data, size);
    StateStore store(path);
    QString error;
    if (!store.load(&error)) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    // Saving rewrites the whole record from memory.
    StateStore::Persistents p;
    if (store.persistents())
        p = *store.persistents();
    FUZZ_CHECK(store.savePersistents(p, &error));
    StateStore again(path);
    FUZZ_CHECK(again.load(&error));
    FUZZ_CHECK(again.persistents().has_value());
    FUZZ_CHECK(again.persistents()->values16 == p.values16 && again.persistents()->values256 == p.values256);
    FUZZ_CHECK(again.permanents().has_value() == store.permanents().has_value());
    if (store.permanents())
        FUZZ_CHECK(again.permanents()->values16 == store.permanents()->values16
            && again.permanents()->values256 == store.permanents()->values256);
    FUZZ_CHECK(again.algorithmBlock() == store.algorithmBlock());
    return 0;
}
