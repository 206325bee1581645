// The constants library; its parts live beside this file.
namespace vesk {
const char* veskConstantsLibraryName() {
    return "VeskConstants";
}
} // namespace vesk
