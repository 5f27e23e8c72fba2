// x86-64 SHA-NI implementation of the specialised SHA-256 entry points.
#include "shuffle/sha256.hpp"

namespace cs::sha256 {

const Implementation* x86_shani()
{
    return nullptr;
}

}  // namespace cs::sha256
