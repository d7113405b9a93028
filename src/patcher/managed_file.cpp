// managed files
