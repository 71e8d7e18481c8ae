"""The launcher's words as its users know them: the option words of the
scanner and the rows of the mode table, each written once here for every
suite, the allocation sweep and the fuzz driver (its dictionary, and
fuzz/core.dict made from it).

They are written from what the launcher is meant to do, never read from
launcher/program.py or the C++: a misspelt word there must fail the tests,
not be followed by them. This module uses the standard library alone, so that
a folder's copy of the stand-in engine can carry it (support.engine.files).

OPTION_ROWS   (word, what it sets, what it takes) in the order in which the
              scanner tests them at each position: what it sets is the flag
              ('show_version', 'want_infohash', 'want_file_info',
              'want_content_id') or 'mode'; what it takes is None, 'mode' or
              'torrent_path' (the word after it).
OPTION_WORDS  the words of OPTION_ROWS, in order.
VERSION_OPTIONS, MODE_OPTION, QUERY_OPTIONS
              "-v" and "--version"; "--mode"; the three options that take a
              torrent path, in order.
MODE_ROWS     (mode word, module, entry, call shape, keyword arguments) in the
              order in which the mode words are compared; the shape is one of
              APPTYPE_PARAMS, PARAMS_ONLY, APPTYPE_INSTALL_DIR, and the
              keyword arguments are {} or {'fake_client': True}.
MODE_WORDS    the words of MODE_ROWS, in order.
mode_row(word) the row of a mode word.
"""

OPTION_ROWS = [
    ('-v', 'show_version', None),
    ('--version', 'show_version', None),
    ('--mode', 'mode', 'mode'),
    ('--get-infohash', 'want_infohash', 'torrent_path'),
    ('--get-file-info', 'want_file_info', 'torrent_path'),
    ('--get-file-info-with-id', 'want_content_id', 'torrent_path'),
]
OPTION_WORDS = [row[0] for row in OPTION_ROWS]
VERSION_OPTIONS = [word for word, sets, takes in OPTION_ROWS if sets == 'show_version']
MODE_OPTION = [word for word, sets, takes in OPTION_ROWS if sets == 'mode'][0]
QUERY_OPTIONS = [word for word, sets, takes in OPTION_ROWS if takes == 'torrent_path']

APPTYPE_PARAMS = 'apptype, params'
PARAMS_ONLY = 'params'
APPTYPE_INSTALL_DIR = 'apptype, install_dir'

MODE_ROWS = [
    ('stream', 'Brivane.Tools.createlivestream', 'main', APPTYPE_PARAMS, {}),
    ('node', 'Brivane.Tools.createnode', 'main', APPTYPE_PARAMS, {}),
    ('create_multi_stream', 'Brivane.Tools.create_multi_torrent', 'main', PARAMS_ONLY, {}),
    ('cnode', 'Brivane.Tools.createnode', 'main', APPTYPE_PARAMS, {'fake_client': True}),
    ('client_console', 'Brivane.Plugin.EngineConsole', 'start', APPTYPE_INSTALL_DIR, {}),
    ('client_gtk', 'Brivane.Plugin.EngineGtk', 'start', APPTYPE_INSTALL_DIR, {}),
    ('client_wx', 'Brivane.Plugin.EngineWx', 'start', APPTYPE_INSTALL_DIR, {}),
    ('tracker', 'Brivane.Tools.createtracker', 'main', APPTYPE_PARAMS, {}),
]
MODE_WORDS = [row[0] for row in MODE_ROWS]


def mode_row(word):
    for row in MODE_ROWS:
        if row[0] == word:
            return row
    raise KeyError('no mode %r' % (word,))
