/*
 * Computes CRC-16/XMODEM a byte at a time from a 256-entry table built at compile time. Each entry
 * is the register after shifting one byte's eight bits through the polynomial.
 */
#include "crc16.h"

#include <array>

namespace {

constexpr quint16 Polynomial = 0x1021;

constexpr std::array<quint16, 256> makeTable()
{
    std::array<quint16, 256> table{};
    for (int i = 0; i < 256; ++i) {
        quint16 reg = static_cast<quint16>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 0x8000) ? static_cast<quint16>((reg << 1) ^ Polynomial)
                                 : static_cast<quint16>(reg << 1);
        table[i] = reg;
    }
    return table;
}

constexpr std::array<quint16, 256> Table = makeTable();

} // namespace

quint16 crc16Xmodem(const char *data, qsizetype length)
{
    quint16 reg = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(data);
    // The register's high byte XOR the next data byte indexes the table. A length of 0 skips the
    // loop and returns the initial value 0.
    for (qsizetype i = 0; i < length; ++i)
        reg = static_cast<quint16>((reg << 8) ^ Table[((reg >> 8) ^ p[i]) & 0xFF]);
    return reg;
}
