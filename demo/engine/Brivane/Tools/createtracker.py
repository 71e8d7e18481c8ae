"""Demo stand-in for the engine's createtracker tool: reports its call and returns."""

from Brivane.entry import report


def main(apptype, params):
    report(__name__ + '.main', ('apptype', apptype), ('params', params))
