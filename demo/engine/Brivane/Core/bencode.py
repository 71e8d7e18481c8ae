"""Strict bencoding for the demo stand-in engine.

``bdecode`` accepts only canonical bencoding: integers without leading
zeros or "-0", string lengths without leading zeros, dictionary keys that are
strings in strictly ascending byte order, and no bytes after the value. It
can also report where the value of one top-level dictionary key stands in
the input, which is what an infohash is computed over.

``bencode`` writes the canonical form of str, int/long, list/tuple and
dict values (it is used to make test torrents).
"""


class BencodeError(ValueError):
    """The input is not canonical bencoding."""


def _decode_int(data, pos, end_char):
    # Reads digits up to end_char; returns (value, position after end_char).
    end = data.find(end_char, pos)
    if end < 0:
        raise BencodeError('unterminated number at offset %d' % pos)
    text = data[pos:end]
    digits = text[1:] if text[:1] == '-' else text
    if not digits or not digits.isdigit():
        # Quote only a short run: a text file may have no end_char for pages.
        shown = len(text) <= 24 and ' %r' % text or ''
        raise BencodeError('bad number%s at offset %d' % (shown, pos))
    if (digits[0] == '0' and len(digits) > 1) or text == '-0':
        raise BencodeError('non-canonical number %r at offset %d' % (text, pos))
    return int(text), end + 1


def _decode(data, pos, spans, depth):
    # Returns (value, position after it). Records the spans of top-level
    # dictionary values in `spans` (key -> (start, end)) when depth is 0.
    if pos >= len(data):
        raise BencodeError('unexpected end of data at offset %d' % pos)
    c = data[pos]
    if c == 'i':
        return _decode_int(data, pos + 1, 'e')
    if c.isdigit():
        length, start = _decode_int(data, pos, ':')
        if length < 0:
            raise BencodeError('negative string length at offset %d' % pos)
        end = start + length
        if end > len(data):
            raise BencodeError('string runs past the end at offset %d' % pos)
        return data[start:end], end
    if c == 'l':
        items = []
        pos += 1
        while pos < len(data) and data[pos] != 'e':
            item, pos = _decode(data, pos, spans, depth + 1)
            items.append(item)
        if pos >= len(data):
            raise BencodeError('unterminated list')
        return items, pos + 1
    if c == 'd':
        result = {}
        last_key = None
        pos += 1
        while pos < len(data) and data[pos] != 'e':
            if not data[pos].isdigit():
                raise BencodeError('dictionary key is not a string at offset %d' % pos)
            key, pos = _decode(data, pos, spans, depth + 1)
            if last_key is not None and key <= last_key:
                raise BencodeError('dictionary key %r out of order' % (key,))
            start = pos
            value, pos = _decode(data, pos, spans, depth + 1)
            if depth == 0 and spans is not None:
                spans[key] = (start, pos)
            result[key] = value
            last_key = key
        if pos >= len(data):
            raise BencodeError('unterminated dictionary')
        return result, pos + 1
    raise BencodeError('unexpected byte %r at offset %d' % (c, pos))


def bdecode(data, spans=None):
    """Decode the bencoded byte string ``data``; raise BencodeError if bad.

    When ``spans`` is a dict and the value is a dictionary, it receives, for
    each key of that top-level dictionary, the (start, end) byte offsets of
    the key's value in ``data``.
    """
    if not isinstance(data, str):
        raise BencodeError('bencoded data must be a byte string')
    value, end = _decode(data, 0, spans, 0)
    if end != len(data):
        raise BencodeError('trailing data at offset %d' % end)
    return value


def bencode(value):
    """Return the canonical bencoding of ``value``."""
    out = []
    _encode(value, out)
    return ''.join(out)


def _encode(value, out):
    if isinstance(value, bool):
        # bool is an int subclass; store it as the integer it stands for.
        value = int(value)
    if isinstance(value, (int, long)):
        out.append('i%de' % value)
    elif isinstance(value, str):
        out.append('%d:' % len(value))
        out.append(value)
    elif isinstance(value, (list, tuple)):
        out.append('l')
        for item in value:
            _encode(item, out)
        out.append('e')
    elif isinstance(value, dict):
        out.append('d')
        for key in sorted(value):
            if not isinstance(key, str):
                raise TypeError('dictionary key %r is not a byte string' % (key,))
            _encode(key, out)
            _encode(value[key], out)
        out.append('e')
    else:
        raise TypeError('cannot bencode %r' % (value,))
