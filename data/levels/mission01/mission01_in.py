# Level script of the first mission, in the courtyard and the building: imported when its stage starts.
import diagnostics
diagnostics.Print("level script mission01_in")
from mission01 import *

LoadWorld()
scenaric.SetBeginEnd(Begin, End)
