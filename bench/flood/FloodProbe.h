#pragma once

namespace zelvo::bench {

// One flood measurement, run in a process of its own so that its memory
// figures are its alone: a receiving session gets the shape's bytes as one
// arrival on a connection, the way a connection hands them over.  Prints
//   result <bytes> <micros> <peak growth KiB> <problem lines> <problems stood for>
// then one "report <text>" line per problem line.
class FloodProbe {
public:
    static int run(int shapeIndex);
};

} // namespace zelvo::bench
