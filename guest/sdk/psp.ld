/*
 * Layout of a PSP program: one loadable segment, start routine first. psp-pack links it twice from the same
 * objects: at 0 with relocations kept (made into the relocatable form) and at 0x08804000 (the fixed form), set with
 * -Ttext.
 */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PHDRS
{
  image PT_LOAD;
}

SECTIONS
{
  .text : { KEEP(*(.text.start)) *(.text .text.* .gnu.linkonce.t.*) } :image
  .sceStub.text : { *(.sceStub.text) } :image
  .lib.ent : { KEEP(*(.lib.ent)) } :image
  .lib.stub : { KEEP(*(.lib.stub)) } :image
  .rodata.sceModuleInfo : { KEEP(*(.rodata.sceModuleInfo)) } :image
  .rodata.sceResident : { KEEP(*(.rodata.sceResident)) } :image
  .rodata.sceNid : { KEEP(*(.rodata.sceNid)) } :image
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) *(.data.rel.ro .data.rel.ro.*) } :image
  .init_array :
  {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array))
    __init_array_end = .;
  } :image
  .data : { *(.data .data.* .gnu.linkonce.d.*) } :image
  _gp = ALIGN(16) + 0x7FF0;
  .sdata : { *(.sdata .sdata.*) } :image
  .sbss : { *(.sbss .sbss.*) *(.scommon) } :image
  .bss : { *(.bss .bss.*) *(COMMON) } :image
  . = ALIGN(16);
  _end = .;

  /DISCARD/ :
  {
    *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.eh_frame) *(.gnu.attributes) *(.note.*) *(.mdebug.*)
  }
}
