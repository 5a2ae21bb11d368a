#pragma once

class TForm1;

// Next ("Load") on the installation page: asks for the control user of a paused subscription,
// downloads the signed client package and extracts it into ProgramFolder, sends the subscription
// back to the server, closes the connection, writes the client configuration, puts the shortcuts
// on the desktop, shows the final message, mails the customer when a summary is due and closes the
// wizard.
//
// The package is extracted beside ProgramFolder and swapped in only after the upload
// (StagedInstall.h), so an installation already there stays exactly as it was until then. A cancel
// (Cancel, Escape or the window's close, during the download or the extraction) or a failed download
// removes what was extracted and goes back to the agreement page. A failed upload is said so and
// may be tried again; giving up undoes the installation as after a cancel, and no mail claims
// success. After any other error the page is left ready for another "Load", Previous or Cancel.
void InstallPageNext(TForm1& form);

// Makes InstallPageNext the form's page-6 Next.
void AttachInstallPage(TForm1& form);
