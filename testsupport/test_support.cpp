// Anchor so the library exists before any fake lands.
namespace testsupport {
int Anchor() {
    return 0;
}
}  // namespace testsupport
