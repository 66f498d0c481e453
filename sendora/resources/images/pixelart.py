"""Small image writers and a paletted canvas for the program's own art.

Only the standard library is used, so the pictures can be rebuilt on any machine with
Python 3: PNG (RGBA), BMP (8 bits per pixel with a 256-entry colour table) and animated GIF.
"""

import struct
import zlib


def write_png(path, width, height, rgba_rows):
    """rgba_rows: list of rows, each a list of (r, g, b, a) tuples."""
    raw = bytearray()
    for row in rgba_rows:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_bmp8(path, width, height, palette, index_rows):
    """An uncompressed bottom-up BMP with 8 bits per pixel and a 256-entry colour table.

    palette: up to 256 (r, g, b) tuples; the rest of the table is filled with zeros."""
    stride = (width + 3) & ~3
    table = bytearray()
    for i in range(256):
        r, g, b = palette[i] if i < len(palette) else (0, 0, 0)
        table += bytes((b, g, r, 0))
    pixels = bytearray()
    for row in reversed(index_rows):
        pixels += bytes(row) + bytes(stride - width)
    offset = 14 + 40 + len(table)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835,
                       256, 0)
    with open(path, "wb") as f:
        f.write(header + info + table + pixels)


def _lzw_encode(indices, min_code_size):
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, size):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += size
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {bytes((i,)): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, size = reset()
    emit(clear, size)
    current = b""
    for value in indices:
        candidate = current + bytes((value,))
        if candidate in table:
            current = candidate
            continue
        emit(table[current], size)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << size) and size < 12:
                size += 1
        else:
            emit(clear, size)
            table, next_code, size = reset()
        current = bytes((value,))
    if current:
        emit(table[current], size)
    emit(end, size)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def write_gif(path, width, height, palette, frames, delay_cs, transparent_index=None):
    """An animated GIF that loops for ever.

    palette: up to 256 (r, g, b) tuples; frames: lists of index rows; delay in 1/100 s."""
    bits = 1
    while (1 << bits) < max(len(palette), 2):
        bits += 1
    table = bytearray()
    for i in range(1 << bits):
        table += bytes(palette[i] if i < len(palette) else (0, 0, 0))
    data = bytearray(b"GIF89a")
    data += struct.pack("<HHBBB", width, height, 0x80 | ((bits - 1) << 4) | (bits - 1), 0, 0)
    data += table
    data += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code_size = max(bits, 2)
    for frame in frames:
        flags = 0x08  # restore to background, so transparent pixels do not keep old frames
        transparent = 0
        if transparent_index is not None:
            flags |= 0x01
            transparent = transparent_index
        data += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay_cs, transparent, 0)
        data += struct.pack("<BHHHHB", 0x2C, 0, 0, width, height, 0)
        data.append(min_code_size)
        encoded = _lzw_encode([v for row in frame for v in row], min_code_size)
        for i in range(0, len(encoded), 255):
            block = encoded[i:i + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data.append(0x3B)
    with open(path, "wb") as f:
        f.write(data)


class Canvas:
    """A grid of palette indices with a few hard-edged drawing operations."""

    def __init__(self, width, height, background=0):
        self.width = width
        self.height = height
        self.rows = [[background] * width for _ in range(height)]

    def put(self, x, y, value):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = value

    def fill_rect(self, x, y, w, h, value):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, value)

    def rect(self, x, y, w, h, value):
        for xx in range(x, x + w):
            self.put(xx, y, value)
            self.put(xx, y + h - 1, value)
        for yy in range(y, y + h):
            self.put(x, yy, value)
            self.put(x + w - 1, yy, value)

    def line(self, x0, y0, x1, y1, value):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.put(x0, y0, value)
            if x0 == x1 and y0 == y1:
                return
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def polygon(self, points, value):
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            cy = y + 0.5
            xs = []
            for i, (ax, ay) in enumerate(points):
                bx, by = points[(i + 1) % len(points)]
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(round(a)), int(round(b))):
                    self.put(x, y, value)

    def disc(self, cx, cy, radius, value):
        for y in range(int(cy - radius) - 1, int(cy + radius) + 2):
            for x in range(int(cx - radius) - 1, int(cx + radius) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, value)

    def blit(self, sprite_rows, x, y, transparent=None):
        for dy, row in enumerate(sprite_rows):
            for dx, v in enumerate(row):
                if v != transparent:
                    self.put(x + dx, y + dy, v)
