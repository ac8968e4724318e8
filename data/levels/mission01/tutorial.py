# Level script of the tutorial: imported when its stage starts.
print("level script tutorial")
