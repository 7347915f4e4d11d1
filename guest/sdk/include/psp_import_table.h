/*
 * The PSP library functions a program may import, in the game's slot order: module by module, and within a module
 * by rising stub address. Each row is
 *     PSP_IMPORT(module, function, NID, return type, (parameters))
 * and the NID is always the first four bytes, read little-endian, of the SHA-1 of the function's name.
 *
 * No include guard: define PSP_IMPORT, include this file, undefine it. psp_imports.h declares the functions from it,
 * the build turns it into the import list of psp-pack, and a host test checks every NID against its name.
 * Structure arguments are untyped pointers; their layouts are the PSP's own.
 */

/* IoFileMgrForUser */
PSP_IMPORT(IoFileMgrForUser, sceIoPollAsync, 0x3251EA56, int, (SceUID fd, SceInt64* result))
PSP_IMPORT(IoFileMgrForUser, sceIoRead, 0x6A638D83, int, (SceUID fd, void* data, SceSize size))
PSP_IMPORT(IoFileMgrForUser, sceIoReadAsync, 0xA0B5A7C2, int, (SceUID fd, void* data, SceSize size))
PSP_IMPORT(IoFileMgrForUser, sceIoWrite, 0x42EC03AC, int, (SceUID fd, const void* data, SceSize size))
PSP_IMPORT(IoFileMgrForUser, sceIoLseek, 0x27EB27B8, SceOff, (SceUID fd, SceOff offset, int whence))
PSP_IMPORT(IoFileMgrForUser, sceIoLseekAsync, 0x71B19E77, int, (SceUID fd, SceOff offset, int whence))
PSP_IMPORT(IoFileMgrForUser, sceIoWaitAsync, 0xE23EEC33, int, (SceUID fd, SceInt64* result))
PSP_IMPORT(IoFileMgrForUser, sceIoDopen, 0xB29DDF9C, SceUID, (const char* dirname))
PSP_IMPORT(IoFileMgrForUser, sceIoDread, 0xE3EB004C, int, (SceUID fd, void* entry))
PSP_IMPORT(IoFileMgrForUser, sceIoDclose, 0xEB092469, int, (SceUID fd))
PSP_IMPORT(IoFileMgrForUser, sceIoMkdir, 0x06A70004, int, (const char* dirname, SceMode mode))
PSP_IMPORT(IoFileMgrForUser, sceIoGetstat, 0xACE946E8, int, (const char* file, void* stat))
PSP_IMPORT(IoFileMgrForUser, sceIoRename, 0x779103A0, int, (const char* oldname, const char* newname))
PSP_IMPORT(IoFileMgrForUser, sceIoDevctl, 0x54F5FB11, int,
           (const char* dev, unsigned int cmd, void* indata, int inlen, void* outdata, int outlen))
PSP_IMPORT(IoFileMgrForUser, sceIoCancel, 0xE8BC6571, int, (SceUID fd))
PSP_IMPORT(IoFileMgrForUser, sceIoChangeAsyncPriority, 0xB293727F, int, (SceUID fd, int priority))
PSP_IMPORT(IoFileMgrForUser, sceIoClose, 0x810C4BC3, int, (SceUID fd))
PSP_IMPORT(IoFileMgrForUser, sceIoCloseAsync, 0xFF5940B6, int, (SceUID fd))
PSP_IMPORT(IoFileMgrForUser, sceIoOpen, 0x109F50BC, SceUID, (const char* file, int flags, SceMode mode))
PSP_IMPORT(IoFileMgrForUser, sceIoOpenAsync, 0x89AA9906, SceUID, (const char* file, int flags, SceMode mode))

/* LoadExecForUser */
PSP_IMPORT(LoadExecForUser, sceKernelExitGame, 0x05572A5F, void, (void))
PSP_IMPORT(LoadExecForUser, sceKernelRegisterExitCallback, 0x4AC57943, int, (SceUID cbid))

/* ModuleMgrForUser */
PSP_IMPORT(ModuleMgrForUser, sceKernelGetModuleId, 0xF0A26395, SceUID, (void))
PSP_IMPORT(ModuleMgrForUser, sceKernelGetModuleIdByAddress, 0xD8B73127, SceUID, (const void* address))
PSP_IMPORT(ModuleMgrForUser, sceKernelLoadModuleByID, 0xB7F46618, SceUID, (SceUID fid, int flags, void* option))
PSP_IMPORT(ModuleMgrForUser, sceKernelStartModule, 0x50F0C1EC, int,
           (SceUID modid, SceSize argsize, void* argp, int* status, void* option))
PSP_IMPORT(ModuleMgrForUser, sceKernelStopModule, 0xD1FF982A, int,
           (SceUID modid, SceSize argsize, void* argp, int* status, void* option))
PSP_IMPORT(ModuleMgrForUser, sceKernelUnloadModule, 0x2E0911AA, int, (SceUID modid))
PSP_IMPORT(ModuleMgrForUser, sceKernelSelfStopUnloadModule, 0xD675EBB8, int,
           (int exitcode, SceSize argsize, void* argp))

/* StdioForUser */
PSP_IMPORT(StdioForUser, sceKernelStdin, 0x172D316E, SceUID, (void))
PSP_IMPORT(StdioForUser, sceKernelStdout, 0xA6BAB2E9, SceUID, (void))
PSP_IMPORT(StdioForUser, sceKernelStderr, 0xF78BA90A, SceUID, (void))

/* SysMemUserForUser */
PSP_IMPORT(SysMemUserForUser, sceKernelMaxFreeMemSize, 0xA291F107, SceSize, (void))
PSP_IMPORT(SysMemUserForUser, sceKernelAllocPartitionMemory, 0x237DBD4F, SceUID,
           (SceUID partition, const char* name, int type, SceSize size, void* address))
PSP_IMPORT(SysMemUserForUser, sceKernelFreePartitionMemory, 0xB6D61D02, int, (SceUID blockid))
PSP_IMPORT(SysMemUserForUser, sceKernelGetBlockHeadAddr, 0x9D9A5BA1, void*, (SceUID blockid))
PSP_IMPORT(SysMemUserForUser, sceKernelSetCompiledSdkVersion, 0x7591C7DB, int, (unsigned int version))
PSP_IMPORT(SysMemUserForUser, sceKernelSetCompilerVersion, 0xF77D77CB, int, (int version))
PSP_IMPORT(SysMemUserForUser, sceKernelPrintf, 0x13A5ABEF, int, (const char* format, ...))

/* ThreadManForUser */
PSP_IMPORT(ThreadManForUser, sceKernelCheckCallback, 0x349D6D6C, int, (void))
PSP_IMPORT(ThreadManForUser, sceKernelCreateThread, 0x446D8DE6, SceUID,
           (const char* name, SceKernelThreadEntry entry, int priority, int stack_size, SceUInt attr, void* option))
PSP_IMPORT(ThreadManForUser, sceKernelStartThread, 0xF475845D, int, (SceUID thid, SceSize arglen, void* argp))
PSP_IMPORT(ThreadManForUser, sceKernelExitThread, 0xAA73C935, int, (int status))
PSP_IMPORT(ThreadManForUser, sceKernelExitDeleteThread, 0x809CE29B, int, (int status))
PSP_IMPORT(ThreadManForUser, sceKernelTerminateDeleteThread, 0x383F7BCC, int, (SceUID thid))
PSP_IMPORT(ThreadManForUser, sceKernelChangeCurrentThreadAttr, 0xEA748E31, int, (SceUInt clear_attr, SceUInt set_attr))
PSP_IMPORT(ThreadManForUser, sceKernelChangeThreadPriority, 0x71BC9871, int, (SceUID thid, int priority))
PSP_IMPORT(ThreadManForUser, sceKernelGetThreadId, 0x293B45B8, SceUID, (void))
PSP_IMPORT(ThreadManForUser, sceKernelReferThreadProfiler, 0x64D4540E, int, (void))
PSP_IMPORT(ThreadManForUser, sceKernelReferGlobalProfiler, 0x8218B4DD, int, (void))
PSP_IMPORT(ThreadManForUser, sceKernelSleepThreadCB, 0x82826F70, int, (void))
PSP_IMPORT(ThreadManForUser, sceKernelWakeupThread, 0xD59EAD2F, int, (SceUID thid))
PSP_IMPORT(ThreadManForUser, sceKernelSuspendThread, 0x9944F31F, int, (SceUID thid))
PSP_IMPORT(ThreadManForUser, sceKernelWaitThreadEnd, 0x278C0DF5, int, (SceUID thid, SceUInt* timeout))
PSP_IMPORT(ThreadManForUser, sceKernelDelayThread, 0xCEADEB47, int, (SceUInt delay))
PSP_IMPORT(ThreadManForUser, sceKernelDelayThreadCB, 0x68DA9E36, int, (SceUInt delay))
PSP_IMPORT(ThreadManForUser, sceKernelCreateSema, 0xD6DA4BA1, SceUID,
           (const char* name, SceUInt attr, int initial, int maximum, void* option))
PSP_IMPORT(ThreadManForUser, sceKernelDeleteSema, 0x28B6489C, int, (SceUID semaid))
PSP_IMPORT(ThreadManForUser, sceKernelSignalSema, 0x3F53E640, int, (SceUID semaid, int signal))
PSP_IMPORT(ThreadManForUser, sceKernelWaitSema, 0x4E3A1105, int, (SceUID semaid, int count, SceUInt* timeout))
PSP_IMPORT(ThreadManForUser, sceKernelWaitSemaCB, 0x6D212BAC, int, (SceUID semaid, int count, SceUInt* timeout))
PSP_IMPORT(ThreadManForUser, sceKernelPollSema, 0x58B1F937, int, (SceUID semaid, int count))
PSP_IMPORT(ThreadManForUser, sceKernelCreateEventFlag, 0x55C20A00, SceUID,
           (const char* name, int attr, int bits, void* option))
PSP_IMPORT(ThreadManForUser, sceKernelSetEventFlag, 0x1FB15A32, int, (SceUID evid, unsigned int bits))
PSP_IMPORT(ThreadManForUser, sceKernelClearEventFlag, 0x812346E4, int, (SceUID evid, unsigned int bits))
PSP_IMPORT(ThreadManForUser, sceKernelWaitEventFlag, 0x402FCF22, int,
           (SceUID evid, unsigned int bits, unsigned int wait, unsigned int* out_bits, SceUInt* timeout))
PSP_IMPORT(ThreadManForUser, sceKernelPollEventFlag, 0x30FD48F0, int,
           (SceUID evid, unsigned int bits, unsigned int wait, unsigned int* out_bits))
PSP_IMPORT(ThreadManForUser, sceKernelCreateCallback, 0xE81CAF8F, SceUID,
           (const char* name, SceKernelCallbackFunction function, void* arg))
PSP_IMPORT(ThreadManForUser, sceKernelDeleteCallback, 0xEDBA5844, int, (SceUID cbid))
PSP_IMPORT(ThreadManForUser, sceKernelCreateFpl, 0xC07BB470, SceUID,
           (const char* name, int partition, int attr, unsigned int size, unsigned int blocks, void* option))
PSP_IMPORT(ThreadManForUser, sceKernelDeleteFpl, 0xED1410E0, int, (SceUID fplid))
PSP_IMPORT(ThreadManForUser, sceKernelAllocateFpl, 0xD979E9BF, int, (SceUID fplid, void** data, SceUInt* timeout))
PSP_IMPORT(ThreadManForUser, sceKernelSysClock2USec, 0xBA6B92E2, int,
           (const void* clock, unsigned int* seconds, unsigned int* microseconds))
PSP_IMPORT(ThreadManForUser, sceKernelSysClock2USecWide, 0xE1619D7C, int,
           (SceInt64 clock, unsigned int* seconds, unsigned int* microseconds))
PSP_IMPORT(ThreadManForUser, sceKernelGetSystemTime, 0xDB738F35, int, (void* clock))
PSP_IMPORT(ThreadManForUser, sceKernelGetSystemTimeWide, 0x82BC5777, SceInt64, (void))
PSP_IMPORT(ThreadManForUser, sceKernelGetSystemTimeLow, 0x369ED59D, unsigned int, (void))
PSP_IMPORT(ThreadManForUser, sceKernelDeleteThread, 0x9FA03CD3, int, (SceUID thid))

/* UtilsForUser */
PSP_IMPORT(UtilsForUser, sceKernelLibcClock, 0x91E4F6A7, unsigned int, (void))
PSP_IMPORT(UtilsForUser, sceKernelLibcTime, 0x27CC57F0, int, (int* t))
PSP_IMPORT(UtilsForUser, sceKernelLibcGettimeofday, 0x71EC4271, int, (void* tv, void* tz))
PSP_IMPORT(UtilsForUser, sceKernelDcacheWritebackAll, 0x79D1C3FA, void, (void))
PSP_IMPORT(UtilsForUser, sceKernelDcacheWritebackInvalidateAll, 0xB435DEC5, void, (void))
PSP_IMPORT(UtilsForUser, sceKernelSetGPO, 0x6AD345D7, void, (int value))

/* sceSuspendForUser */
PSP_IMPORT(sceSuspendForUser, sceKernelPowerLock, 0xEADB1BD7, int, (int type))
PSP_IMPORT(sceSuspendForUser, sceKernelPowerUnlock, 0x3AEE7261, int, (int type))
PSP_IMPORT(sceSuspendForUser, sceKernelPowerTick, 0x090CCB3F, int, (int type))
PSP_IMPORT(sceSuspendForUser, sceKernelVolatileMemTryLock, 0xA14F40B2, int, (int unused, void** address, int* size))
PSP_IMPORT(sceSuspendForUser, sceKernelVolatileMemUnlock, 0xA569E425, int, (int unused))

/* sceAudio */
PSP_IMPORT(sceAudio, sceAudioOutputBlocking, 0x136CAF51, int, (int channel, int volume, void* buffer))
PSP_IMPORT(sceAudio, sceAudioOutputPanned, 0xE2D56B2D, int, (int channel, int left, int right, void* buffer))
PSP_IMPORT(sceAudio, sceAudioOutputPannedBlocking, 0x13F592BC, int, (int channel, int left, int right, void* buffer))
PSP_IMPORT(sceAudio, sceAudioChReserve, 0x5EC81C55, int, (int channel, int sample_count, int format))
PSP_IMPORT(sceAudio, sceAudioChRelease, 0x6FC46853, int, (int channel))
PSP_IMPORT(sceAudio, sceAudioGetChannelRestLength, 0xB011922F, int, (int channel))
PSP_IMPORT(sceAudio, sceAudioSetChannelDataLen, 0xCB2E439E, int, (int channel, int sample_count))
PSP_IMPORT(sceAudio, sceAudioChangeChannelConfig, 0x95FD0C2D, int, (int channel, int format))
PSP_IMPORT(sceAudio, sceAudioChangeChannelVolume, 0xB7E1D8E7, int, (int channel, int left, int right))

/* sceSasCore */
PSP_IMPORT(sceSasCore, __sceSasCore, 0xA3589D81, int, (void* core, void* out))
PSP_IMPORT(sceSasCore, __sceSasCoreWithMix, 0x50A14DFC, int, (void* core, void* inout, int left, int right))
PSP_IMPORT(sceSasCore, __sceSasGetEndFlag, 0x68A46B95, int, (void* core))
PSP_IMPORT(sceSasCore, __sceSasSetVolume, 0x440CA7D8, int,
           (void* core, int voice, int left, int right, int effect_left, int effect_right))
PSP_IMPORT(sceSasCore, __sceSasSetPitch, 0xAD84D37F, int, (void* core, int voice, int pitch))
PSP_IMPORT(sceSasCore, __sceSasSetVoice, 0x99944089, int, (void* core, int voice, const void* vag, int size, int loop))
PSP_IMPORT(sceSasCore, __sceSasSetNoise, 0xB7660A23, int, (void* core, int voice, int frequency))
PSP_IMPORT(sceSasCore, __sceSasSetADSR, 0x019B25EB, int,
           (void* core, int voice, int flags, int attack, int decay, int sustain, int release))
PSP_IMPORT(sceSasCore, __sceSasSetADSRmode, 0x9EC3676A, int,
           (void* core, int voice, int flags, int attack, int decay, int sustain, int release))
PSP_IMPORT(sceSasCore, __sceSasSetSL, 0x5F9529F6, int, (void* core, int voice, int level))
PSP_IMPORT(sceSasCore, __sceSasGetEnvelopeHeight, 0x74AE582A, int, (void* core, int voice))
PSP_IMPORT(sceSasCore, __sceSasSetSimpleADSR, 0xCBCD4F79, int, (void* core, int voice, int adsr1, int adsr2))
PSP_IMPORT(sceSasCore, __sceSasInit, 0x42778A9F, int,
           (void* core, int grain, int max_voices, int output_mode, int sample_rate))
PSP_IMPORT(sceSasCore, __sceSasSetKeyOff, 0xA0CF2FA4, int, (void* core, int voice))
PSP_IMPORT(sceSasCore, __sceSasSetKeyOn, 0x76F01ACA, int, (void* core, int voice))
PSP_IMPORT(sceSasCore, __sceSasRevVON, 0xF983B186, int, (void* core, int dry, int wet))
PSP_IMPORT(sceSasCore, __sceSasRevEVOL, 0xD5A229C9, int, (void* core, int left, int right))
PSP_IMPORT(sceSasCore, __sceSasRevType, 0x33D4AB37, int, (void* core, int type))
PSP_IMPORT(sceSasCore, __sceSasRevParam, 0x267A6DD2, int, (void* core, int delay, int feedback))

/* sceAtrac3plus */
PSP_IMPORT(sceAtrac3plus, sceAtracReleaseAtracID, 0x61EB33F5, int, (int id))
PSP_IMPORT(sceAtrac3plus, sceAtracSetHalfwayBufferAndGetID, 0x0FAE370E, int,
           (void* buffer, SceSize read_size, SceSize buffer_size))
PSP_IMPORT(sceAtrac3plus, sceAtracDecodeData, 0x6A8C3CD5, int,
           (int id, void* out, int* samples, int* end, int* remain_frames))
PSP_IMPORT(sceAtrac3plus, sceAtracGetRemainFrame, 0x9AE849A7, int, (int id, int* remain_frames))
PSP_IMPORT(sceAtrac3plus, sceAtracGetStreamDataInfo, 0x5D268707, int,
           (int id, void** write_pointer, int* available, int* read_offset))
PSP_IMPORT(sceAtrac3plus, sceAtracAddStreamData, 0x7DB31251, int, (int id, unsigned int bytes))
PSP_IMPORT(sceAtrac3plus, sceAtracGetSoundSample, 0xA2BBA8BE, int,
           (int id, int* end_sample, int* loop_start, int* loop_end))
PSP_IMPORT(sceAtrac3plus, sceAtracGetBitrate, 0xA554A158, int, (int id, int* bitrate))
PSP_IMPORT(sceAtrac3plus, sceAtracGetLoopStatus, 0xFAA4F89B, int, (int id, int* loop_count, unsigned int* status))
PSP_IMPORT(sceAtrac3plus, sceAtracSetLoopNum, 0x868120B5, int, (int id, int loop_count))
PSP_IMPORT(sceAtrac3plus, sceAtracGetBufferInfoForReseting, 0xCA3CA3D2, int, (int id, int sample, void* info))
PSP_IMPORT(sceAtrac3plus, sceAtracResetPlayPosition, 0x644E5607, int,
           (int id, int sample, int bytes_written_first, int bytes_written_second))
PSP_IMPORT(sceAtrac3plus, sceAtracGetInternalErrorInfo, 0xE88F759B, int, (int id, int* error))

/* sceGe_user */
PSP_IMPORT(sceGe_user, sceGeEdramGetSize, 0x1F6752AD, unsigned int, (void))
PSP_IMPORT(sceGe_user, sceGeEdramGetAddr, 0xE47E40E4, void*, (void))
PSP_IMPORT(sceGe_user, sceGeListEnQueue, 0xAB49E76A, int, (const void* list, void* stall, int cbid, void* arg))
PSP_IMPORT(sceGe_user, sceGeDrawSync, 0xB287BD61, int, (int sync_type))
PSP_IMPORT(sceGe_user, sceGeSetCallback, 0xA4FC06A4, int, (void* callback))
PSP_IMPORT(sceGe_user, sceGeUnsetCallback, 0x05DB22CE, int, (int cbid))

/* sceCtrl */
PSP_IMPORT(sceCtrl, sceCtrlSetSamplingCycle, 0x6A2774F3, int, (int cycle))
PSP_IMPORT(sceCtrl, sceCtrlSetSamplingMode, 0x1F4011E6, int, (int mode))
PSP_IMPORT(sceCtrl, sceCtrlReadBufferPositive, 0x1F803938, int, (void* pad_data, int count))

/* sceDisplay */
PSP_IMPORT(sceDisplay, sceDisplaySetMode, 0x0E20F177, int, (int mode, int width, int height))
PSP_IMPORT(sceDisplay, sceDisplaySetFrameBuf, 0x289D82FE, int,
           (void* top_address, int buffer_width, int pixel_format, int sync))
PSP_IMPORT(sceDisplay, sceDisplayIsVblank, 0x4D4E10EC, int, (void))
PSP_IMPORT(sceDisplay, sceDisplayWaitVblank, 0x36CDFADE, int, (void))
PSP_IMPORT(sceDisplay, sceDisplayWaitVblankStart, 0x984C27E7, int, (void))
PSP_IMPORT(sceDisplay, sceDisplayGetCurrentHcount, 0x773DD3A3, int, (void))

/* sceMpeg */
PSP_IMPORT(sceMpeg, sceMpegQueryStreamOffset, 0x21FF80E4, int, (void* mpeg, void* buffer, int* offset))
PSP_IMPORT(sceMpeg, sceMpegQueryStreamSize, 0x611E9E11, int, (void* buffer, int* size))
PSP_IMPORT(sceMpeg, sceMpegInit, 0x682A619B, int, (void))
PSP_IMPORT(sceMpeg, sceMpegFinish, 0x874624D6, void, (void))
PSP_IMPORT(sceMpeg, sceMpegQueryMemSize, 0xC132E22F, int, (int mode))
PSP_IMPORT(sceMpeg, sceMpegCreate, 0xD8C5F121, int,
           (void* mpeg, void* data, int size, void* ringbuffer, int frame_width, int mode, int ddr_top))
PSP_IMPORT(sceMpeg, sceMpegDelete, 0x606A4649, void, (void* mpeg))
PSP_IMPORT(sceMpeg, sceMpegRegistStream, 0x42560F23, void*, (void* mpeg, int stream_id, int stream_index))
PSP_IMPORT(sceMpeg, sceMpegUnRegistStream, 0x591A4AA2, void, (void* mpeg, void* stream))
PSP_IMPORT(sceMpeg, sceMpegMallocAvcEsBuf, 0xA780CF7E, void*, (void* mpeg))
PSP_IMPORT(sceMpeg, sceMpegFreeAvcEsBuf, 0xCEB870B1, void, (void* mpeg, void* buffer))
PSP_IMPORT(sceMpeg, sceMpegQueryAtracEsSize, 0xF8DCB679, int, (void* mpeg, int* es_size, int* out_size))
PSP_IMPORT(sceMpeg, sceMpegInitAu, 0x167AFD9E, int, (void* mpeg, void* es_buffer, void* au))
PSP_IMPORT(sceMpeg, sceMpegGetAvcAu, 0xFE246728, int, (void* mpeg, void* stream, void* au, int* attr))
PSP_IMPORT(sceMpeg, sceMpegGetAtracAu, 0xE1CE83A7, int, (void* mpeg, void* stream, void* au, void* attr))
PSP_IMPORT(sceMpeg, sceMpegFlushAllStream, 0x707B7629, int, (void* mpeg))
PSP_IMPORT(sceMpeg, sceMpegAvcDecode, 0x0E3C2E9D, int, (void* mpeg, void* au, int frame_width, void* buffer, int* init))
PSP_IMPORT(sceMpeg, sceMpegAvcDecodeStop, 0x740FCCD1, int, (void* mpeg, int frame_width, void* buffer, int* status))
PSP_IMPORT(sceMpeg, sceMpegAtracDecode, 0x800C44DF, int, (void* mpeg, void* au, void* buffer, int init))
PSP_IMPORT(sceMpeg, sceMpegRingbufferQueryMemSize, 0xD7A29F46, int, (int packets))
PSP_IMPORT(sceMpeg, sceMpegRingbufferConstruct, 0x37295ED8, int,
           (void* ringbuffer, int packets, void* data, int size, void* callback, void* callback_arg))
PSP_IMPORT(sceMpeg, sceMpegRingbufferDestruct, 0x13407F13, void, (void* ringbuffer))
PSP_IMPORT(sceMpeg, sceMpegRingbufferPut, 0xB240A59E, int, (void* ringbuffer, int packets, int available))
PSP_IMPORT(sceMpeg, sceMpegRingbufferAvailableSize, 0xB5F6DC87, int, (void* ringbuffer))

/* sceUmdUser */
PSP_IMPORT(sceUmdUser, sceUmdCheckMedium, 0x46EBB729, int, (void))
PSP_IMPORT(sceUmdUser, sceUmdActivate, 0xC6183D47, int, (int mode, const char* drive))
PSP_IMPORT(sceUmdUser, sceUmdWaitDriveStat, 0x8EF08FCE, int, (int state))
PSP_IMPORT(sceUmdUser, sceUmdWaitDriveStatWithTimer, 0x56202973, int, (int state, unsigned int timeout))
PSP_IMPORT(sceUmdUser, sceUmdGetDriveStat, 0x6B4A146C, int, (void))
PSP_IMPORT(sceUmdUser, sceUmdGetErrorStat, 0x20628E6F, int, (void))
PSP_IMPORT(sceUmdUser, sceUmdRegisterUMDCallBack, 0xAEE7404D, int, (SceUID cbid))
PSP_IMPORT(sceUmdUser, sceUmdUnRegisterUMDCallBack, 0xBD2BDE07, int, (SceUID cbid))

/* sceUtility */
PSP_IMPORT(sceUtility, sceUtilitySavedataInitStart, 0x50C4CD57, int, (void* params))
PSP_IMPORT(sceUtility, sceUtilitySavedataShutdownStart, 0x9790B33C, int, (void))
PSP_IMPORT(sceUtility, sceUtilitySavedataUpdate, 0xD4B95FFB, int, (int unused))
PSP_IMPORT(sceUtility, sceUtilitySavedataGetStatus, 0x8874DBE0, int, (void))
PSP_IMPORT(sceUtility, sceUtilityMsgDialogInitStart, 0x2AD8E239, int, (void* params))
PSP_IMPORT(sceUtility, sceUtilityMsgDialogShutdownStart, 0x67AF3428, int, (void))
PSP_IMPORT(sceUtility, sceUtilityMsgDialogUpdate, 0x95FC253B, int, (int unused))
PSP_IMPORT(sceUtility, sceUtilityMsgDialogGetStatus, 0x9A1C91D7, int, (void))
PSP_IMPORT(sceUtility, sceUtilityGetSystemParamInt, 0xA5DA2406, int, (int id, int* value))
PSP_IMPORT(sceUtility, sceUtilityGetSystemParamString, 0x34B78343, int, (int id, char* text, int length))
PSP_IMPORT(sceUtility, sceUtilityLoadNetModule, 0x1579A159, int, (int module))
PSP_IMPORT(sceUtility, sceUtilityUnloadNetModule, 0x64D50C56, int, (int module))

/* scePower */
PSP_IMPORT(scePower, scePowerRegisterCallback, 0x04B7766E, int, (int slot, SceUID cbid))
PSP_IMPORT(scePower, scePowerUnregisterCallback, 0xDFA8BAF8, int, (int slot))
PSP_IMPORT(scePower, scePowerGetPllClockFrequencyFloat, 0xEA382A27, float, (void))

/* sceNet */
PSP_IMPORT(sceNet, sceNetInit, 0x39AF39A6, int,
           (int pool_size, int callout_priority, int callout_stack, int interrupt_priority, int interrupt_stack))
PSP_IMPORT(sceNet, sceNetTerm, 0x281928A9, int, (void))
PSP_IMPORT(sceNet, sceNetEtherNtostr, 0x89360950, int, (const unsigned char* mac, char* text))
PSP_IMPORT(sceNet, sceNetGetLocalEtherAddr, 0x0BF0A3AE, int, (unsigned char* mac))

/* sceNetAdhoc */
PSP_IMPORT(sceNetAdhoc, sceNetAdhocInit, 0xE1D621D7, int, (void))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocTerm, 0xA62C6F57, int, (void))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPdpCreate, 0x6F92741B, int,
           (unsigned char* mac, unsigned short port, unsigned int buffer_size, int unused))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPdpSend, 0xABED3790, int,
           (int id, unsigned char* mac, unsigned short port, void* data, unsigned int length, unsigned int timeout,
            int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPdpRecv, 0xDFE53E03, int,
           (int id, unsigned char* mac, unsigned short* port, void* data, int* length, unsigned int timeout,
            int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPdpDelete, 0x7F27BB5E, int, (int id, int unused))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpOpen, 0x877F6D66, int,
           (unsigned char* mac, unsigned short port, unsigned char* peer_mac, unsigned short peer_port,
            unsigned int buffer_size, unsigned int retry_delay, int retry_count, int unused))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpConnect, 0xFC6FC07B, int, (int id, unsigned int timeout, int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpListen, 0xE08BDAC1, int,
           (unsigned char* mac, unsigned short port, unsigned int buffer_size, unsigned int retry_delay,
            int retry_count, int queue, int unused))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpAccept, 0x9DF81198, int,
           (int id, unsigned char* mac, unsigned short* port, unsigned int timeout, int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpSend, 0x4DA4C788, int,
           (int id, const void* data, int* length, unsigned int timeout, int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpRecv, 0x8BEA2B3E, int,
           (int id, void* data, int* length, unsigned int timeout, int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpFlush, 0x9AC2EEAC, int, (int id, unsigned int timeout, int nonblock))
PSP_IMPORT(sceNetAdhoc, sceNetAdhocPtpClose, 0x157E6225, int, (int id, int unused))

/* sceNetAdhocctl */
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlInit, 0xE26F226E, int, (int stack_size, int priority, void* product))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlTerm, 0x9D689E13, int, (void))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlConnect, 0x0AD043ED, int, (const char* name))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlCreate, 0xEC0635C1, int, (const char* name))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlJoin, 0x5E7F79C9, int, (void* scan_info))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlScan, 0x08FFF7A0, int, (void))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlDisconnect, 0x34401D65, int, (void))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlAddHandler, 0x20B317A0, int, (void* handler, void* arg))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlGetNameByAddr, 0x8916C003, int, (unsigned char* mac, char* nickname))
PSP_IMPORT(sceNetAdhocctl, sceNetAdhocctlGetScanInfo, 0x81AEE1BE, int, (int* length, void* buffer))

/* sceNetAdhocMatching */
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingInit, 0x2A2A1E07, int, (int memory_size))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingTerm, 0x7945ECDA, int, (void))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingCreate, 0xCA5EDA6F, int,
           (int mode, int max_peers, unsigned short port, int buffer_size, unsigned int hello_delay,
            unsigned int ping_delay, int init_count, unsigned int message_delay, void* callback))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingStart, 0x93EF3843, int,
           (int id, int event_priority, int event_stack, int input_priority, int input_stack, int option_length,
            void* option))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingStop, 0x32B156B3, int, (int id))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingDelete, 0xF16EAF4F, int, (int id))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingSelectTarget, 0x5E3D4B79, int,
           (int id, unsigned char* mac, int option_length, void* option))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingCancelTarget, 0xEA3C6108, int, (int id, unsigned char* mac))
PSP_IMPORT(sceNetAdhocMatching, sceNetAdhocMatchingSetHelloOpt, 0xB58E61B7, int,
           (int id, int option_length, void* option))

/* sceRtc */
PSP_IMPORT(sceRtc, sceRtcGetTick, 0x6FF40ACC, int, (const void* date, SceUInt64* tick))
PSP_IMPORT(sceRtc, sceRtcCompareTick, 0x9ED0AE87, int, (const SceUInt64* first, const SceUInt64* second))

/* sceWlanDrv */
PSP_IMPORT(sceWlanDrv, sceWlanGetSwitchState, 0xD7763699, int, (void))

/* InterruptManager */
PSP_IMPORT(InterruptManager, sceKernelRegisterSubIntrHandler, 0xCA04A2B9, int,
           (int interrupt, int number, void* handler, void* arg))
PSP_IMPORT(InterruptManager, sceKernelReleaseSubIntrHandler, 0xD61E6961, int, (int interrupt, int number))
PSP_IMPORT(InterruptManager, sceKernelEnableSubIntr, 0xFB8E22EC, int, (int interrupt, int number))
