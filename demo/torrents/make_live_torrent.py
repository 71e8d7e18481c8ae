"""Writes live.torrent: the sample payload as a live, protected torrent.

mktorrent cannot set the two flags that the demo stand-in engine reads
(``live`` in the info dictionary, ``protected`` at the top level), so this
small script writes the torrent with the stand-in's own bencoder. The
output is deterministic. Run it with Python 2 from any directory:

    python2.7 demo/torrents/make_live_torrent.py
"""

import hashlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), 'engine'))

from Brivane.Core.bencode import bencode

PIECE_LENGTH = 32768


def main():
    payload = open(os.path.join(HERE, 'sample.txt'), 'rb').read()
    pieces = ''.join([hashlib.sha1(payload[i:i + PIECE_LENGTH]).digest()
                      for i in range(0, len(payload), PIECE_LENGTH)])
    metainfo = {
        'announce': 'http://tracker.invalid/announce',
        'protected': 1,
        'info': {
            'name': 'sample.txt',
            'length': len(payload),
            'piece length': PIECE_LENGTH,
            'pieces': pieces,
            'live': 1,
        },
    }
    out = open(os.path.join(HERE, 'live.torrent'), 'wb')
    try:
        out.write(bencode(metainfo))
    finally:
        out.close()


if __name__ == '__main__':
    main()
