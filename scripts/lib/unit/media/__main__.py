import sys

from unit.media import main

main(sys.argv[1:])
