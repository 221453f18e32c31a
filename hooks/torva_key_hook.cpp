// placeholder until the capture lands
extern "C" {
int setupHook(void *) { return 1; }
int uninstallHook() { return 1; }
int Delete() { return 0; }
int clearData() { return 1; }
int KBFormatType(int) { return 0; }
int KBAttachDevice(int) { return 0; }
int ResetCapsLockFlag() { return 0; }
int EncryptType(int) { return 0; }
}
