# Level script of the first mission, outside the walls: imported when its stage starts. The same world as
# inside; the start differs once the hero joins.
import diagnostics
diagnostics.Print("level script mission01_out")
from mission01 import *

LoadWorld()
scenaric.SetBeginEnd(Begin, End)
