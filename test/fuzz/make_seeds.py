#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpora (corpus/<fuzzer>/seed-*), one per case
named below, in the input layouts described at the top of each fuzzer. Run from anywhere; the
files it writes are committed, next to the minimised inputs that longer fuzzing sessions added."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SEED = bytes(range(1, 33))


def u8(v): return struct.pack('<B', v & 0xFF)
def u16(v): return struct.pack('<H', v & 0xFFFF)
def u32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def u64(v): return struct.pack('<Q', v & 0xFFFFFFFFFFFFFFFF)


def write(fuzzer, name, data):
    d = os.path.join(HERE, 'corpus', fuzzer)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'seed-' + name), 'wb') as f:
        f.write(data)


def shuffle(name, flags, n, rounds, seed=SEED, single=b'', contents=b''):
    data = u8(flags) + u16(n)
    if flags & 0x03 == 0x03:
        data += u8(len(seed))
    data += seed
    data += u32(rounds) if flags & 0x0C == 0x0C else u8(rounds)
    write('shuffle', name, data + single + contents)


# Single-index part: rounds (u8, or u16 when flag 0x20), count (u32 when flag 0x40), probes.
probes = u8(2) + u32(1) + u32(0xFFFFFFFF) + u32(77)
shuffle('mainnet-rounds-299', 0x00, 299, 90, single=u8(10) + probes)
shuffle('minimal-rounds-window-edges', 0x80, 513, 10, single=u8(90) + probes)
shuffle('length-2', 0x00, 2, 1, single=u8(1) + probes)
shuffle('length-1-bad-seed', 0x03, 1, 200, seed=SEED[:31], single=u8(5) + probes)
shuffle('rounds-0-bad-seed', 0x03, 10, 0, seed=SEED[:5], single=u8(0) + probes)
shuffle('seed-31-rounds-300', 0x0F, 10, 300, seed=SEED[:31], single=u8(3) + probes)
shuffle('rounds-256', 0x0C, 10, 256, single=u8(3) + probes)
shuffle('rounds-negative', 0x0C, 10, -1, single=u8(3) + probes)
shuffle('rounds-255', 0x00, 257, 255, single=u8(255) + probes)
shuffle('duplicates', 0x10, 64, 20, single=u8(4) + probes,
        contents=b''.join(u32(i % 5) for i in range(64)))
shuffle('single-index-rounds-above-255', 0x20, 100, 10, single=u8(1) + probes)
shuffle('single-index-count-huge', 0x40, 100, 10, single=u8(7) + u32(0xFFFFFFF0) + probes)
shuffle('single-index-count-0', 0x40, 100, 10, single=u8(7) + u32(0) + probes)


def sha(name, offset, round_, window, counter, count, message):
    write('sha256', name, u8(offset) + SEED + u8(round_) + u32(window) + u64(counter) +
          u8(count) + message)


sha('zero-windows', 0, 0, 0, 0, 0, b'')
sha('windows-wrap', 3, 7, 0xFFFFFFFE, 0xFFFFFFFFFFFFFFFF, 5, b'abc')
sha('message-55', 1, 1, 1, 1, 1, bytes(55))
sha('message-56', 2, 2, 256, 2, 8, bytes(range(56)))
sha('message-64', 5, 255, 65536, 1 << 32, 17, bytes(range(64)))
sha('message-119', 7, 128, 0x01000000, 99, 39, bytes(119))


def selection(name, selector, flags, n, increments_length, count, rounds, balances, active,
              increments, seed=SEED):
    data = u8(selector) + u8(flags) + (u16(n) if flags & 0x80 else u8(n)) + u8(increments_length)
    if selector > 1:
        data += u8(count)
    data += u16(rounds) if flags & 0x40 else u8(rounds)
    if flags & 0x06 == 0x06:
        data += u8(len(seed))
    data += seed + balances + bytes(active)
    for v in increments:
        data += u8(0x80) + u16(v) if v > 63 else u8(v)
    write('selection', name, data)


full = [32] * 12
mixed = [32, 31, 0, 17, 2048, 63, 1, 30, 32, 16, 8, 32]
idx = list(range(12))
selection('phase0-proposer', 0, 0x00, 12, 12, 1, 10, b'', idx, full)
selection('electra-proposer', 1, 0x08, 12, 12, 1, 10, b'', idx, mixed)
selection('altair-sync', 2, 0x00, 12, 12, 8, 10, b'', idx, mixed)
selection('electra-sync', 3, 0x08, 12, 12, 8, 10, b'', idx, [2048] * 12)
selection('weighted-count-0-empty', 4, 0x00, 0, 0, 0, 10, b'', [], [])
selection('empty-list', 0, 0x00, 0, 4, 1, 10, b'', [], [1, 2, 3, 4])
selection('seed-31', 2, 0x06, 5, 5, 3, 10, b'', idx[:5], full[:5], seed=SEED[:31])
selection('increment-0', 2, 0x20, 5, 5, 3, 10, u64(32), idx[:5], full[:5])
selection('quotient-overflow', 2, 0x28, 5, 5, 3, 10, b'', idx[:5], full[:5])
selection('beyond-increments', 2, 0x00, 8, 4, 8, 10, b'', [0, 1, 2, 3, 4, 5, 6, 7], full[:4])
selection('negative-max', 3, 0x30, 6, 6, 8, 10, u16(500) + u8(3), idx[:6], [0] * 6)
selection('near-64-bit-limit', 2, 0x38, 6, 6, 4, 10, u8(0) + u8(1), idx[:6], [65535] * 6)
selection('rounds-above-255', 4, 0x41, 6, 6, 5, 290, b'', idx[:6], full[:6])
selection('rounds-0', 2, 0x01, 6, 6, 5, 0, b'', idx[:6], mixed[:6])
selection('single-validator', 2, 0x00, 1, 1, 8, 10, b'', [0], [32])
selection('long-list-few-draws', 2, 0x80, 400, 39, 8, 90, b'',
          [k % 39 for k in range(400)], [32] * 39)
selection('long-list-low-balances', 3, 0x88, 500, 39, 8, 90, b'',
          [k % 39 for k in range(500)], [(k * 7) % 64 for k in range(39)])
