"""Demo stand-in for the engine's create_multi_torrent tool.

It takes the word list alone (no apptype), reports its call and returns.
"""

from Brivane.entry import report


def main(params):
    report(__name__ + '.main', ('params', params))
