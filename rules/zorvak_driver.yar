/*
 * The worm's signed kernel driver, judged as zorvak-scan judges a file of the drivers
 * directory, for hunting with YARA across a fleet. zorvak-scan --explain FILE gives the
 * engine's own verdict and the test that decided it.
 *
 * 1. a "LegalCopyright" in the version resource that contains "Microsoft" (case-sensitive);
 * 2. a size of 12,288 to 30,720 bytes;
 * 3. a certificate table (found, as the engine finds it, through the data directory of a
 *    PE32 optional header whatever the header's magic says) that lies inside the file and
 *    holds the bytes "Realtek Semiconductor Corp".
 *
 * Where YARA cannot say the same (the kinds of difference tests/rules expects):
 * - first-translation: the engine reads the LegalCopyright of the first translation that
 *   has one; YARA's pe.version_info keeps one value per name, from the last string table it
 *   parsed. A file whose translations disagree about "Microsoft" can be judged apart.
 * The name of a quarantined file (".qelbackup") is not a property of its bytes: the engine
 * leaves such files alone, YARA matches them.
 */
import "pe"

rule zorvak_driver
{
    strings:
        $signer = "Realtek Semiconductor Corp"

    condition:
        uint16(0) == 0x5A4D and
        uint32(uint32(0x3C)) == 0x00004550 and
        pe.version_info["LegalCopyright"] contains "Microsoft" and
        filesize >= 12288 and filesize <= 30720 and
        uint32(uint32(0x3C) + 0x9C) > 0 and
        uint32(uint32(0x3C) + 0x98) + uint32(uint32(0x3C) + 0x9C) <= filesize and
        for any i in (1 .. #signer) : (
            @signer[i] >= uint32(uint32(0x3C) + 0x98) and
            @signer[i] + 26 <= uint32(uint32(0x3C) + 0x98) + uint32(uint32(0x3C) + 0x9C)
        )
}
