/*
 * Checks the `vertex` type of the scripts, first through tables of expressions and then through
 * the C++ functions that make and read one. Each table row is run on its own and its repr or error
 * text compared, so a row depends on nothing but the stage and names such as `v` that the test set
 * up before.
 */
#include "greentest.h"

#include "grspy.h"
#include "grvertex.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

namespace {

struct Vertex : testing::Test {
    void SetUp() override { StartBareStage(); }
    void TearDown() override { GrSpy::GetInstance()->Shutdown(); }
};

// One table row. Depending on the table, `repr` holds the expected repr of the value or the
// expected error text.
struct Case {
    const char* expression;
    const char* repr;
};

TEST_F(Vertex, ValuesAndOperations)
{
    // Order goes by length, so (3, 0, 0) is above (0, 2, 0) because 3 > 2, while equality compares
    // the components. The hash is that of x alone: (2, 5, 6) and (2, -1, 0) both hash like 2.0,
    // and a dictionary still tells them apart by equality.
    const Case cases[] = {
        {"vertex(1, 2, 3)", "<1.000000 2.000000 3.000000>"},
        {"str(vertex(1, 2, 3))", "'<1.000000 2.000000 3.000000>'"},
        {"vertex(0.1, 0, 0).x", "0.10000000149011612"},  // stored as a 32-bit float
        {"vertex(True, 2, 3.5).z", "3.5"},
        {"vertex(1, 0, 0) == vertex(0, 1, 0)", "False"},
        {"vertex(1, 0, 0) < vertex(0, 1, 0)", "True"},  // equal lengths: the left one is smaller
        {"vertex(0, 1, 0) < vertex(1, 0, 0)", "True"},
        {"vertex(3, 0, 0) > vertex(0, 2, 0)", "True"},
        {"vertex(0, 2, 0) >= vertex(3, 0, 0)", "False"},
        {"vertex(1, 2, 3) == vertex(1, 2, 3), vertex(1, 2, 3) <= vertex(1, 2, 3)", "(True, True)"},
        {"vertex(1, 2, 3) != vertex(1, 2, 3)", "False"},
        {"vertex(1, 2, 3) == (1, 2, 3)", "False"},
        {"bool(vertex(0, 0, 0)), bool(vertex(0, 0, -0.5))", "(False, True)"},
        {"-vertex(1, -2, 3)", "<-1.000000 2.000000 -3.000000>"},
        {"abs(vertex(-1, 2, -3))", "<1.000000 2.000000 3.000000>"},
        {"(lambda v: +v is v)(vertex(1, 2, 3))", "True"},
        {"vertex(1, 2, 3) + vertex(0.5, 0.5, 0.5)", "<1.500000 2.500000 3.500000>"},
        {"vertex(1, 2, 3) - vertex(0.5, 0.5, 0.5)", "<0.500000 1.500000 2.500000>"},
        {"hash(vertex(2, 5, 6)) == hash(vertex(2, -1, 0)) == hash(2.0)", "True"},
        {"{vertex(1, 2, 3): 'a'}[vertex(1, 2, 3)]", "'a'"},
        {"type(vertex(1, 2, 3)).__name__", "'vertex'"},
        {"vertex.__doc__", "'vertex(x,y,z) -> vertex 3d\\n\\nCreate a vertex 3d with is 3 float compoment.'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Repr(c.expression), c.repr) << c.expression;
}

// A NaN x: one vertex keeps one hash whatever is allocated between two
// hashes, so it finds itself as a dictionary key.
TEST_F(Vertex, ANaNVertexAsADictionaryKey)
{
    // CPython may hash a NaN float by the object's identity, so a hash taken from a temporary
    // float made for x could change from call to call. The lists in `held` keep many floats alive,
    // so that a later temporary is likely to land at another address.
    Script("v = vertex(float('nan'), 1, 2)\n"
           "d = {v: 'n'}\n"
           "held = [float(i) + 0.5 for i in range(100)]\n"
           "first = hash(v)\n"
           "held += [float(i) + 0.25 for i in range(100)]\n");
    // The lookup needs the same hash as before and then succeeds by identity, since a dictionary
    // tries `is` before ==.
    EXPECT_EQ(Repr("hash(v) == first, d[v]"), "(True, 'n')");
}

TEST_F(Vertex, AttributesAndErrors)
{
    Script("v = vertex(1, 2, 3)\nv.x = 5\nv.z = -1\n");
    EXPECT_EQ(Repr("v"), "<5.000000 2.000000 -1.000000>");
    // These rows include statements as well as expressions. The number of arguments and their
    // conversion are refused with different messages, and + takes another vertex, not a number.
    const Case errors[] = {
        {"vertex('a', 1, 2)", "TypeError: vertex() argument can't be converted to vertex"},
        {"vertex(1, 2, None)", "TypeError: vertex() argument can't be converted to vertex"},
        {"vertex(1, 2)", "TypeError: vertex() takes exactly 3 arguments (2 given)"},
        {"v.w = 1", "AttributeError: 'vertex' object has no attribute 'w'"},
        {"v.w", "AttributeError: 'vertex' object has no attribute 'w'"},
        {"v.x = 'a'", "TypeError: must be real number, not str"},
        {"del v.x", "AttributeError: can't delete vertex attributes"},
        {"v * 2", "TypeError: unsupported operand type(s) for *: 'vertex' and 'int'"},
        {"v / v", "TypeError: unsupported operand type(s) for /: 'vertex' and 'vertex'"},
        {"v + 1", "TypeError: unsupported operand type(s) for +: 'vertex' and 'int'"},
    };
    for (const Case& c : errors)
        EXPECT_EQ(ErrorOf(c.expression), c.repr) << c.expression;
}

TEST_F(Vertex, FromTheProgramsSide)
{
    // All three values are exact in a 32-bit float, so they can be compared with EXPECT_EQ after
    // the round trip.
    PyObject* v = GrVertexNew(1.5f, -2.0f, 0.25f);
    ASSERT_NE(v, nullptr);
    float x, y, z;
    EXPECT_EQ(GrVertexGet(v, x, y, z), 1);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 0.25f);
    Py_DECREF(v);
    // For an object that isn't a vertex the getter answers 0, so a caller must look at the result
    // before using x, y and z.
    EXPECT_EQ(GrVertexGet(Py_None, x, y, z), 0);
    EXPECT_FALSE(GrVertexCheck(Py_None));
}

}  // namespace
