sudo apt install ./build/kz-articles_*.deb
