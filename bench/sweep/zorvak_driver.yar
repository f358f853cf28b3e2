// The verdict on a driver file, as a yara rule: a Microsoft copyright in the version
// resource, a size of 12,288 to 30,720 bytes, a signature whose subject names the signer.
import "pe"

rule zorvak_driver
{
    condition:
        pe.version_info["LegalCopyright"] contains "Microsoft" and
        filesize >= 12288 and filesize <= 30720 and
        for any i in (0 .. pe.number_of_signatures - 1) : (
            pe.signatures[i].subject contains "Realtek Semiconductor Corp"
        )
}
