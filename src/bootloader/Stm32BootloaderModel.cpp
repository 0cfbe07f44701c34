/*
 * Plays the device side of the STM32 serial bootloader protocol in memory, with a byte array as
 * the flash. Host bytes go in through receive(), one state machine consumes them singly, and the
 * answers are appended to the caller's reply. A command runs through opcode, complement and, where
 * needed, address, length, data and checksum, and ends in an acknowledgement or in refuse().
 * Completed and refused commands can be recorded. Refusals and corrupted reads can be provoked to
 * exercise a host's error handling.
 */
#include "Stm32BootloaderModel.h"

#include <algorithm>
#include <cstring>

namespace {

// What Get advertises: the commands this model carries out.
const uint8_t SupportedCommands[] = {
    Stm32BootloaderModel::Get,
    Stm32BootloaderModel::GetVersion,
    Stm32BootloaderModel::GetId,
    Stm32BootloaderModel::ReadMemory,
    Stm32BootloaderModel::Go,
    Stm32BootloaderModel::WriteMemory,
    Stm32BootloaderModel::ExtendedErase,
};

uint32_t readBigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

// A new part is fully erased, and erased flash reads as 0xFF.
Stm32BootloaderModel::Stm32BootloaderModel()
    : m_flash(FlashSize, 0xFF)
{
}

// State lives between calls, so the host's bytes may arrive in pieces of any size. The reply is
// appended to, not cleared.
void Stm32BootloaderModel::receive(const uint8_t *data, size_t size, std::vector<uint8_t> &reply)
{
    for (size_t i = 0; i < size; ++i)
        onByte(data[i], reply);
}

// Returns to waiting for synchronisation, the only way out of the Started state. Flash contents
// and pending refusals are kept, as over a restart of the part.
void Stm32BootloaderModel::reset()
{
    m_state = State::AwaitSync;
    m_have = 0;
    m_startAddress = 0;
}

// Takes an offset from the start of the flash, not an address. Bytes are replaced outright,
// without the bit-clearing rule of Write Memory, and data running past the end is clipped.
void Stm32BootloaderModel::setFlashContents(uint32_t offset, const uint8_t *data, size_t size)
{
    if (offset >= FlashSize)
        return;
    size = std::min<size_t>(size, FlashSize - offset);
    std::memcpy(m_flash.data() + offset, data, size);
}

// Makes the next count uses of the opcode fail: with 2, the third is carried out. An opcode
// outside SupportedCommands is refused earlier and uses up none of them.
void Stm32BootloaderModel::nackCommands(uint8_t opcode, int count)
{
    m_nackCount[opcode] = count;
}

// The sum is taken in 64 bits because it could wrap in 32: 0xFFFFFFF0 plus 0x20 would come out as
// 0x10 and pass the upper limit.
bool Stm32BootloaderModel::inFlash(uint32_t address, uint32_t size)
{
    return address >= FlashBase && uint64_t(address) + size <= uint64_t(FlashBase) + FlashSize;
}

void Stm32BootloaderModel::record(uint8_t command, bool accepted, uint32_t address, uint32_t count)
{
    if (m_recording)
        m_transactions.push_back({command, accepted, address, count});
}

// The common exit for a rejected step. It drops the command but not the synchronisation, so the
// host can send a new opcode directly.
void Stm32BootloaderModel::refuse(std::vector<uint8_t> &reply)
{
    reply.push_back(Nack);
    record(m_command, false, m_address, 0);
    m_state = State::AwaitCommand;
}

void Stm32BootloaderModel::onByte(uint8_t b, std::vector<uint8_t> &reply)
{
    switch (m_state) {
    case State::Started:
        return;
    case State::AwaitSync:
        // Anything before the synchronisation byte is lost to baud-rate detection.
        if (b == SyncByte) {
            reply.push_back(Ack);
            record(SyncByte, true, 0, 0);
            m_state = State::AwaitCommand;
        }
        return;
    case State::AwaitCommand:
        m_command = b;
        // Cleared so that a refusal before any address has arrived is not recorded with the
        // previous command's address.
        m_address = 0;
        m_state = State::AwaitComplement;
        return;
    case State::AwaitComplement:
        // An opcode is acted on only with its inverse behind it: 0x31 must be followed by 0xCE.
        if (b != uint8_t(m_command ^ 0xFF)) {
            refuse(reply);
            return;
        }
        onCommand(reply);
        return;
    case State::AwaitAddress:
        m_buf[m_have++] = b;
        if (m_have == 5)
            onAddress(reply);
        return;
    case State::AwaitReadLength:
        onReadLength(b, reply);
        return;
    case State::AwaitWriteLength:
    case State::AwaitWriteData:
        onWriteByte(b, reply);
        return;
    case State::AwaitEraseCount:
    case State::AwaitErasePages:
    case State::AwaitEraseChecksum:
        onEraseByte(b, reply);
        return;
    }
}

// Read Memory: the length and its complement, then the bytes from the address.
void Stm32BootloaderModel::onReadLength(uint8_t b, std::vector<uint8_t> &reply)
{
    m_buf[m_have++] = b;
    if (m_have == 2) {
        // The length byte is one less than the number of bytes, so 0x00 reads 1 and 0xFF reads
        // 256. The range can only be checked here, as onAddress() knew just the first byte.
        const uint32_t n = uint32_t(m_buf[0]) + 1;
        if (m_buf[1] != uint8_t(m_buf[0] ^ 0xFF) || !inFlash(m_address, n)) {
            refuse(reply);
            return;
        }
        reply.push_back(Ack);
        const size_t at = reply.size();
        const uint8_t *src = m_flash.data() + (m_address - FlashBase);
        reply.insert(reply.end(), src, src + n);
        // Spoils one bit of the first data byte, after the acknowledgement, so the reply keeps its
        // length and only a comparison of the contents reveals it.
        if (m_corruptReads > 0) {
            --m_corruptReads;
            reply[at] ^= 0x01;
        }
        record(ReadMemory, true, m_address, n);
        m_state = State::AwaitCommand;
    }
}

// Write Memory: the length, the data, then the checksum over both.
void Stm32BootloaderModel::onWriteByte(uint8_t b, std::vector<uint8_t> &reply)
{
    switch (m_state) {
    case State::AwaitWriteLength:
        m_need = size_t(b) + 1;
        // The checksum starts from the length byte. Length 0x03 with data 01 02 03 04 gives 0x07.
        m_xor = b;
        m_have = 0;
        m_state = State::AwaitWriteData;
        return;
    case State::AwaitWriteData:
        if (m_have < m_need) {
            m_buf[m_have++] = b;
            m_xor ^= b;
            return;
        }
        // This byte is the checksum over the length byte and the data.
        if (m_xor != b || !inFlash(m_address, uint32_t(m_need))) {
            refuse(reply);
            return;
        }
        // Programming can only clear bits, as in real flash: 0xF0 written over 0x0F leaves 0x00,
        // so a page must be erased first. Both checks come before this loop, so a refused write
        // leaves the flash untouched.
        for (size_t i = 0; i < m_need; ++i)
            m_flash[m_address - FlashBase + i] &= m_buf[i];
        reply.push_back(Ack);
        record(WriteMemory, true, m_address, uint32_t(m_need));
        m_state = State::AwaitCommand;
        return;
    default:
        return;
    }
}

// Extended Erase: the count (or a special code), the pages MSB first, then the checksum.
void Stm32BootloaderModel::onEraseByte(uint8_t b, std::vector<uint8_t> &reply)
{
    switch (m_state) {
    case State::AwaitEraseCount:
        m_buf[m_have++] = b;
        if (m_have == 2) {
            m_eraseCount = uint32_t(m_buf[0]) << 8 | m_buf[1];
            m_xor = uint8_t(m_buf[0] ^ m_buf[1]);
            m_have = 0;
            if (m_eraseCount >= 0xFFF0) {
                // Special erase codes carry no page list.
                m_state = State::AwaitEraseChecksum;
            } else {
                // The count on the wire is one less than the number of pages: 00 01 announces two.
                m_erasePagesLeft = m_eraseCount + 1;
                m_erasePages.reset();
                m_eraseValid = true;
                m_state = State::AwaitErasePages;
            }
        }
        return;
    case State::AwaitErasePages:
        m_buf[m_have++] = b;
        m_xor ^= b;
        if (m_have == 2) {
            const uint32_t page = uint32_t(m_buf[0]) << 8 | m_buf[1];
            if (m_erasePagesLeft == m_eraseCount + 1)
                m_eraseFirst = page;
            // A page outside the flash only marks the request as bad. The rest of the list is
            // still consumed, as otherwise its bytes would be taken for new commands. Pages form a
            // set, so a repeated one is erased once.
            if (page < PageCount)
                m_erasePages.set(page);
            else
                m_eraseValid = false;
            m_have = 0;
            if (--m_erasePagesLeft == 0)
                m_state = State::AwaitEraseChecksum;
        }
        return;
    case State::AwaitEraseChecksum: {
        // Set before the checks so that a refusal is recorded with the first page asked for. For
        // an erase this is a page number, not a byte address.
        m_address = m_eraseCount >= 0xFFF0 ? 0 : m_eraseFirst;
        // For pages 5 and 6 the bytes 00 01 00 05 00 06 need the checksum 0x02; for the full erase
        // FF FF it is 0x00.
        if (b != m_xor) {
            refuse(reply);
            return;
        }
        if (m_eraseCount == 0xFFFF) {
            std::fill(m_flash.begin(), m_flash.end(), uint8_t(0xFF));
            record(ExtendedErase, true, 0, 0xFFFF);
        } else if (m_eraseCount >= 0xFFF0 || !m_eraseValid) {
            // Bank erases and pages beyond the flash: this part has one bank of 128 pages.
            refuse(reply);
            return;
        } else {
            for (uint32_t p = 0; p < PageCount; ++p) {
                if (m_erasePages.test(p))
                    std::fill_n(m_flash.begin() + p * PageSize, PageSize, uint8_t(0xFF));
            }
            record(ExtendedErase, true, m_eraseFirst, m_eraseCount + 1);
        }
        reply.push_back(Ack);
        m_state = State::AwaitCommand;
        return;
    }
    default:
        return;
    }
}

// Runs once the opcode's complement has matched. Queries are answered in full here, while the
// other commands are acknowledged and move to the state that collects their parameters.
void Stm32BootloaderModel::onCommand(std::vector<uint8_t> &reply)
{
    const bool known = std::find(std::begin(SupportedCommands), std::end(SupportedCommands), m_command)
        != std::end(SupportedCommands);
    if (!known) {
        refuse(reply);
        return;
    }
    if (m_nackCount[m_command] > 0) {
        --m_nackCount[m_command];
        refuse(reply);
        return;
    }
    reply.push_back(Ack);
    m_have = 0;
    switch (m_command) {
    case Get:
        // One less than the bytes that follow up to the acknowledgement: the version and seven
        // commands make 8, so 7 is sent.
        reply.push_back(uint8_t(sizeof SupportedCommands));
        reply.push_back(BootloaderVersion);
        reply.insert(reply.end(), std::begin(SupportedCommands), std::end(SupportedCommands));
        reply.push_back(Ack);
        record(Get, true, 0, 0);
        m_state = State::AwaitCommand;
        return;
    case GetVersion:
        // Version, then two option bytes the host ignores.
        reply.insert(reply.end(), {BootloaderVersion, 0x00, 0x00, Ack});
        record(GetVersion, true, 0, 0);
        m_state = State::AwaitCommand;
        return;
    case GetId:
        // The leading 0x01 is again a count less one, for the two identifier bytes, high byte
        // first.
        reply.insert(reply.end(), {0x01, uint8_t(m_productId >> 8), uint8_t(m_productId & 0xFF), Ack});
        record(GetId, true, 0, 0);
        m_state = State::AwaitCommand;
        return;
    case ExtendedErase:
        m_state = State::AwaitEraseCount;
        return;
    default: // Read Memory, Write Memory and Go continue with an address.
        m_state = State::AwaitAddress;
        return;
    }
}

// Four address bytes, high byte first, then their XOR: 08 00 01 00 needs 0x09. Only the first
// byte's place in the flash is checked here; reads and writes test the full range once the length
// is known.
void Stm32BootloaderModel::onAddress(std::vector<uint8_t> &reply)
{
    m_address = readBigEndian32(m_buf);
    const uint8_t sum = uint8_t(m_buf[0] ^ m_buf[1] ^ m_buf[2] ^ m_buf[3]);
    m_have = 0;
    if (sum != m_buf[4] || !inFlash(m_address, 1)) {
        refuse(reply);
        return;
    }
    reply.push_back(Ack);
    switch (m_command) {
    case ReadMemory:
        m_state = State::AwaitReadLength;
        return;
    case WriteMemory:
        m_state = State::AwaitWriteLength;
        return;
    default: // Go: the program starts and the bootloader falls silent.
        record(Go, true, m_address, 0);
        // Kept until reset() so that the start can be observed from outside.
        m_startAddress = m_address;
        m_state = State::Started;
        return;
    }
}
