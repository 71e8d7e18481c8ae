"""The benchmark's goals: a table of data, each row judged against figures of
the same run, never against a figure of one machine.

A goal is the whole fresh process of one path (fresh.py), in instructions:
core at or below a peer of the same run. A goal whose peer the run does not
have (a Cython reference left out) or that has no instruction counts (no
valgrind) has no verdict, with the reason.

Python 2.6 and 2.7, standard library only.
"""

# (path, rendition, peer): the rendition's instructions at or below the peer's.
GOALS = [
    ('--mode stream', 'core', 'plain'),
    ('--mode stream', 'core', 'cython'),
    ('--get-infohash', 'core', 'plain'),
    ('--get-infohash', 'core', 'cython'),
]


def judge(figures, left_out, counted):
    """[(goal text, figures text, verdict)] for every goal; `figures` maps
    (path, rendition) to instructions, `left_out` a rendition to the reason
    the run has none."""
    rows = []
    for path, impl, peer in GOALS:
        text = 'the whole fresh process, %s: %s at or below %s' % (path, impl, peer)
        missing = [name for name in (impl, peer) if name in left_out]
        if not counted:
            rows.append((text, '', 'n/a: no instruction counts'))
        elif missing:
            rows.append((text, '', 'n/a: %s left out (%s)' % (missing[0], left_out[missing[0]])))
        else:
            mine, theirs = figures[(path, impl)], figures[(path, peer)]
            rows.append((text, '%d against %d (%+d)' % (mine, theirs, mine - theirs),
                         mine <= theirs and 'MET' or 'MISSED'))
    return rows


def section(rows, quick):
    lines = ['## Goals', '']
    if quick:
        lines += ['(--quick: too few runs for the wall figures to mean anything; the '
                  'instruction counts hold)', '']
    lines += ['| goal | instructions | verdict |', '|---|---:|---|']
    lines += ['| %s | %s | %s |' % row for row in rows]
    return lines
