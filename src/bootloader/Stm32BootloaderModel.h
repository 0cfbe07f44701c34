#pragma once

// A byte-level model of the STM32 system-memory bootloader as it answers on its USART (the chip
// maker's application note AN3155), over 256 KB of flash at 0x08000000 in 2 KB pages. Programming
// can only clear bits, as on the real part, so a page takes new data only after an erase.
// It does no I/O: bytes from the host go in, reply bytes come out. Tests and the device simulator
// put their own transport around it.
//
// States, in the order they happen:
//   AwaitSync --0x7F / ACK--> AwaitCommand --opcode, complement / ACK or NACK--> command body
//   --(address, length, data, checksum: ACK or NACK)--> AwaitCommand
//   Go to a flash address --> Started (input ignored until reset())

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

class Stm32BootloaderModel {
public:
    static constexpr uint32_t FlashBase = 0x08000000u;
    static constexpr uint32_t FlashSize = 256u * 1024u;
    static constexpr uint32_t PageSize = 2048u;
    static constexpr uint32_t PageCount = FlashSize / PageSize;
    static constexpr uint16_t ProductId = 0x0435; // the default: 256 KB, 2 KB pages, extended erase
    static constexpr uint8_t BootloaderVersion = 0x31;

    static constexpr uint8_t SyncByte = 0x7F;
    static constexpr uint8_t Ack = 0x79;
    static constexpr uint8_t Nack = 0x1F;

    enum Command : uint8_t {
        Get = 0x00,
        GetVersion = 0x01,
        GetId = 0x02,
        ReadMemory = 0x11,
        Go = 0x21,
        WriteMemory = 0x31,
        ExtendedErase = 0x44,
    };

    // One finished exchange, recorded when recording is on.
    struct Transaction {
        uint8_t command = 0; // the opcode; SyncByte for the initial synchronisation
        bool accepted = true; // false when the bootloader answered NACK somewhere
        uint32_t address = 0; // Read/Write/Go: the address; Extended Erase: the first page
        uint32_t count = 0; // Read/Write: bytes; Extended Erase: pages (0xFFFF for a mass erase)
    };

    Stm32BootloaderModel();

    // Feeds bytes sent by the host and appends the bootloader's answers to `reply`.
    void receive(const uint8_t *data, size_t size, std::vector<uint8_t> &reply);

    // The chip was reset into its bootloader: it waits for the synchronisation byte again.
    // Flash contents stay.
    void reset();

    bool synchronised() const { return m_state != State::AwaitSync; }
    // Set once a Go command was accepted; the program then runs and the bootloader is silent.
    bool started() const { return m_state == State::Started; }
    uint32_t startAddress() const { return m_startAddress; }

    // What Get ID reports; the flash geometry stays the same.
    void setProductId(uint16_t id) { m_productId = id; }
    uint16_t productId() const { return m_productId; }

    const std::vector<uint8_t> &flash() const { return m_flash; }
    // Overwrites flash bytes directly (as a programmer would), for preparing a scenario.
    void setFlashContents(uint32_t offset, const uint8_t *data, size_t size);

    void setRecording(bool on) { m_recording = on; }
    const std::vector<Transaction> &transactions() const { return m_transactions; }
    void clearTransactions() { m_transactions.clear(); }

    // Faults. The next `count` commands with this opcode are refused with NACK right after their
    // complement byte.
    void nackCommands(uint8_t opcode, int count);
    // The next `count` Read Memory replies arrive with one bit flipped in their first data byte.
    void corruptReads(int count) { m_corruptReads = count; }

private:
    enum class State {
        AwaitSync,
        AwaitCommand,
        AwaitComplement,
        AwaitAddress,
        AwaitReadLength,
        AwaitWriteLength,
        AwaitWriteData,
        AwaitEraseCount,
        AwaitErasePages,
        AwaitEraseChecksum,
        Started,
    };

    void onByte(uint8_t b, std::vector<uint8_t> &reply);
    void onCommand(std::vector<uint8_t> &reply);
    void onReadLength(uint8_t b, std::vector<uint8_t> &reply);
    void onWriteByte(uint8_t b, std::vector<uint8_t> &reply);
    void onEraseByte(uint8_t b, std::vector<uint8_t> &reply);
    void onAddress(std::vector<uint8_t> &reply);
    void refuse(std::vector<uint8_t> &reply);
    void record(uint8_t command, bool accepted, uint32_t address, uint32_t count);
    static bool inFlash(uint32_t address, uint32_t size);

    State m_state = State::AwaitSync;
    uint8_t m_command = 0;
    uint8_t m_buf[260] = {};
    size_t m_have = 0;
    size_t m_need = 0;
    uint8_t m_xor = 0;
    uint32_t m_address = 0;
    uint32_t m_erasePagesLeft = 0;
    uint32_t m_eraseCount = 0;
    uint32_t m_eraseFirst = 0;
    bool m_eraseValid = true;
    std::bitset<PageCount> m_erasePages;
    uint32_t m_startAddress = 0;
    uint16_t m_productId = ProductId;

    std::vector<uint8_t> m_flash;
    bool m_recording = false;
    std::vector<Transaction> m_transactions;
    int m_nackCount[256] = {};
    int m_corruptReads = 0;
};
