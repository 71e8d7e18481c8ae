"""Torrent definition of the demo stand-in engine.

``TorrentDef.load(path)`` reads a .torrent file (strict bencoding, see
Brivane.Core.bencode) and keeps the file's bytes. The infohash is the SHA-1
of the info dictionary's bytes exactly as they stand in the file.

Two entries of the torrent are read as flags, each an integer that is true
when non-zero and False when absent:

- ``live``: a key of the info dictionary; the torrent is a live stream.
- ``protected``: a key of the top-level dictionary; the content is protected.

A file that cannot be read or is not a torrent raises TorrentDefError with a
one-line message:

    cannot read torrent: <path>: <reason>
    not a torrent file: <path>: <reason>
"""

import hashlib

from Brivane.Core.bencode import bdecode, BencodeError


class TorrentDefError(Exception):
    """A torrent file could not be read or is not a torrent."""


def _one_line(text):
    return ' '.join(str(text).split())


class TorrentDef(object):

    def __init__(self, data, metainfo, info_span):
        self._data = data
        self._metainfo = metainfo
        self._info_span = info_span

    @classmethod
    def load(cls, path):
        """Read the torrent file at ``path``; raise TorrentDefError if bad."""
        try:
            f = open(path, 'rb')
            try:
                data = f.read()
            finally:
                f.close()
        except (IOError, OSError), e:
            reason = e.strerror or e
            raise TorrentDefError(_one_line('cannot read torrent: %s: %s' % (path, reason)))
        try:
            return cls.from_data(data)
        except TorrentDefError, e:
            raise TorrentDefError(_one_line('not a torrent file: %s: %s' % (path, e)))

    @classmethod
    def from_data(cls, data):
        """Build a definition from the bytes of a torrent file."""
        spans = {}
        try:
            metainfo = bdecode(data, spans)
        except BencodeError, e:
            raise TorrentDefError(str(e))
        if not isinstance(metainfo, dict):
            raise TorrentDefError('top level is not a dictionary')
        info = metainfo.get('info')
        if not isinstance(info, dict):
            raise TorrentDefError('no info dictionary')
        _check_info(info)
        _check_flag(metainfo, 'protected')
        return cls(data, metainfo, spans['info'])

    def get_infohash(self):
        """20-byte SHA-1 of the info dictionary as encoded in the file."""
        start, end = self._info_span
        return hashlib.sha1(self._data[start:end]).digest()

    def get_name(self):
        return self._metainfo['info']['name']

    def get_live(self):
        """True when the info dictionary has a non-zero ``live`` integer."""
        return bool(self._metainfo['info'].get('live', 0))

    def get_protected(self):
        """True when the top level has a non-zero ``protected`` integer."""
        return bool(self._metainfo.get('protected', 0))

    def save(self):
        """The torrent file's bytes, unchanged."""
        return self._data


def _check_flag(d, key):
    if key in d and not isinstance(d[key], (int, long)):
        raise TorrentDefError('%s is not an integer' % key)


def _check_info(info):
    name = info.get('name')
    if not isinstance(name, str) or not name:
        raise TorrentDefError('info has no name')
    piece_length = info.get('piece length')
    if not isinstance(piece_length, (int, long)) or piece_length <= 0:
        raise TorrentDefError('info has no valid piece length')
    pieces = info.get('pieces')
    if not isinstance(pieces, str) or len(pieces) % 20:
        raise TorrentDefError('info has no valid pieces')
    if 'length' in info:
        if not isinstance(info['length'], (int, long)) or info['length'] < 0:
            raise TorrentDefError('info has an invalid length')
    elif not isinstance(info.get('files'), list):
        raise TorrentDefError('info has neither length nor files')
    _check_flag(info, 'live')
