"""Demo stand-in for the engine's createnode tool: reports its call and returns.

The launcher's modes "node" and "cnode" both land here; "cnode" passes
``fake_client=True``.
"""

from Brivane.entry import report


def main(apptype, params, fake_client=False):
    report(__name__ + '.main', ('apptype', apptype), ('params', params),
           ('fake_client', fake_client))
