// The application-logic library; its subsystems live in the folders beside this file.
namespace vesk {
const char* veskAPILibraryName() {
    return "VeskAPI";
}
} // namespace vesk
