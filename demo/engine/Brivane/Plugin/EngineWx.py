"""Demo stand-in for the engine's wx front end: reports its call and returns."""

from Brivane.entry import report


def start(apptype, install_dir):
    report(__name__ + '.start', ('apptype', apptype), ('install_dir', install_dir))
