# Level script of the first mission, outside the walls: imported when its stage starts.
print("level script mission01_out")
